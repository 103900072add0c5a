#pragma once

#include <string_view>

namespace corvane::protocolhandler::http::trellum::light::api {

constexpr std::string_view ComponentID = "go.corvane.protocolhandler.http.trellum.light";
constexpr std::string_view ObjectName = "protocolhandler.http.trellum.light";

}  // namespace corvane::protocolhandler::http::trellum::light::api
