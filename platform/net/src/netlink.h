// Route-netlink dumps: links, addresses and IPv4 routes.
#pragma once

#include <vector>

#include "platform/net/net.h"

namespace platform::net::internal {

zel::Result<std::vector<Interface>> DumpInterfaces();
zel::Result<std::vector<Gateway>> DumpDefaultGateways();

}  // namespace platform::net::internal
