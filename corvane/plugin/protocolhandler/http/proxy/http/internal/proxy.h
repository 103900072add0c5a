// The proxy's checks of a target named by request headers.
#pragma once

#include <string>
#include <string_view>

#include "zel/result.h"

namespace corvane::protocolhandler::http::proxy::http::internal {

struct Target {
  std::string protocol, ip, port;
};

// The target of the headers' values (`protocol` empty: "http"), or why it is
// refused: a protocol other than http or https, an Ip that is neither an IPv4
// address nor a host name, a Port that is not a number from 1 to 65535.
zel::Result<Target> CheckTarget(std::string_view protocol, std::string_view ip, std::string_view port);

}  // namespace corvane::protocolhandler::http::proxy::http::internal
