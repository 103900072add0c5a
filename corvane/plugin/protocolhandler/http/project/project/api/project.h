#pragma once
#include <string_view>

namespace corvane::protocolhandler::http::project::project::api {
constexpr std::string_view ComponentID = "go.corvane.protocolhandler.http.project.project";
constexpr std::string_view ObjectName = "protocolhandler.http.project.project";
}  // namespace corvane::protocolhandler::http::project::project::api
