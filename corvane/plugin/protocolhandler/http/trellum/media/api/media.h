#pragma once

#include <string_view>

namespace corvane::protocolhandler::http::trellum::media::api {

constexpr std::string_view ComponentID = "go.corvane.protocolhandler.http.trellum.media";
constexpr std::string_view ObjectName = "protocolhandler.http.trellum.media";

}  // namespace corvane::protocolhandler::http::trellum::media::api
