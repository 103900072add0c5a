#pragma once

#include <string_view>

namespace corvane::protocolhandler::http::system::system::api {

constexpr std::string_view ComponentID = "go.corvane.protocolhandler.http.system.system";
constexpr std::string_view ObjectName = "protocolhandler.http.system.system";

}  // namespace corvane::protocolhandler::http::system::system::api
