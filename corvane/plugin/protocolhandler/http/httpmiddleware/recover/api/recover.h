// Identity of the recover middleware component.
#pragma once

#include <string_view>

namespace corvane::protocolhandler::http::httpmiddleware::recover::api {

constexpr std::string_view ComponentID = "go.corvane.protocolhandler.http.httpmiddleware.recover";
constexpr std::string_view ObjectName = "protocolhandler.http.httpmiddleware.recover";

}  // namespace corvane::protocolhandler::http::httpmiddleware::recover::api
