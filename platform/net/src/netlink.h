// Route-netlink dumps: links, addresses and IPv4 routes.
#pragma once

#include <vector>

#include "platform/net/net.h"

namespace platform::net::internal {

zel::Result<std::vector<Interface>> DumpInterfaces();
zel::Result<std::vector<Gateway>> DumpDefaultGateways();
zel::Error SetIPv4Address(const std::string& name, const std::string& ip,
                          const std::string& netmask);
zel::Error SetDefaultGateway(const std::string& name, const std::string& gateway);

}  // namespace platform::net::internal
