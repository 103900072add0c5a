#pragma once

#include <string_view>

namespace corvane::protocolhandler::http::trellum::system::api {

constexpr std::string_view ComponentID = "go.corvane.protocolhandler.http.trellum.system";
constexpr std::string_view ObjectName = "protocolhandler.http.trellum.system";

}  // namespace corvane::protocolhandler::http::trellum::system::api
