#pragma once

#include <string_view>

namespace corvane::protocolhandler::http::ptz::http::api {

constexpr std::string_view ComponentID = "go.corvane.protocolhandler.http.ptz";
constexpr std::string_view ObjectName = "protocolhandler.http.ptz";

}  // namespace corvane::protocolhandler::http::ptz::http::api
