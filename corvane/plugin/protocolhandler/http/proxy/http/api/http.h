// The reverse proxy to the managed devices' servers: every request under
// "/tessil" that no other route took goes to the device named by the
// request headers "Ip", "Port" and "Protocol" (http or https), and its answer
// comes back unchanged.
#pragma once

#include <string_view>

namespace corvane::protocolhandler::http::proxy::http::api {

constexpr std::string_view ComponentID = "go.corvane.protocolhandler.http.proxy.http";
constexpr std::string_view ObjectName = "protocolhandler.http.proxy.http";

}  // namespace corvane::protocolhandler::http::proxy::http::api
