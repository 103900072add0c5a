#pragma once

#include <string_view>

namespace corvane::protocolhandler::http::trellum::upgrade::api {

constexpr std::string_view ComponentID = "go.corvane.protocolhandler.http.trellum.upgrade";
constexpr std::string_view ObjectName = "protocolhandler.http.trellum.upgrade";

}  // namespace corvane::protocolhandler::http::trellum::upgrade::api
