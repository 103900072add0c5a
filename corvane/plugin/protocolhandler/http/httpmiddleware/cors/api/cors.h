// Identity of the cors middleware component.
#pragma once

#include <string_view>

namespace corvane::protocolhandler::http::httpmiddleware::cors::api {

constexpr std::string_view ComponentID = "go.corvane.protocolhandler.http.httpmiddleware.cors";
constexpr std::string_view ObjectName = "protocolhandler.http.httpmiddleware.cors";

}  // namespace corvane::protocolhandler::http::httpmiddleware::cors::api
