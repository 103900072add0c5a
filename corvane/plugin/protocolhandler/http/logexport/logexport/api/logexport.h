#pragma once
#include <string_view>

namespace corvane::protocolhandler::http::logexport::logexport::api {
constexpr std::string_view ComponentID = "go.corvane.protocolhandler.http.logexport.logexport";
constexpr std::string_view ObjectName = "protocolhandler.http.logexport.logexport";
}  // namespace corvane::protocolhandler::http::logexport::logexport::api
