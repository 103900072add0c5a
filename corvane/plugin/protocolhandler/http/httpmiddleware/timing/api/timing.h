// Identity of the timing middleware component.
#pragma once

#include <string_view>

namespace corvane::protocolhandler::http::httpmiddleware::timing::api {

constexpr std::string_view ComponentID = "go.corvane.protocolhandler.http.httpmiddleware.timing";
constexpr std::string_view ObjectName = "protocolhandler.http.httpmiddleware.timing";

}  // namespace corvane::protocolhandler::http::httpmiddleware::timing::api
