#pragma once

#include <string_view>

namespace corvane::protocolhandler::http::devicediscovery::devicediscovery::api {

constexpr std::string_view ComponentID =
    "go.corvane.protocolhandler.http.devicediscovery.devicediscovery";
constexpr std::string_view ObjectName = "protocolhandler.http.devicediscovery.devicediscovery";

}  // namespace corvane::protocolhandler::http::devicediscovery::devicediscovery::api
