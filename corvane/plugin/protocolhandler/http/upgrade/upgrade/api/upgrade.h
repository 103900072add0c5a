// Firmware distribution to managed devices: POST
// "/tessil/v1/corvane/device/upgrade" {"file", "deviceList", "config"} and
// "/tessil/v1/corvane/device/upgrade-subcard" {"file", "deviceConfigList":
// [{"sn", "config"}]} send each device its upgrade configuration, then the
// file, all devices at once; the client is answered at once.
#pragma once

#include <string_view>

namespace corvane::protocolhandler::http::upgrade::upgrade::api {

constexpr std::string_view ComponentID = "go.corvane.protocolhandler.http.upgrade.upgrade";
constexpr std::string_view ObjectName = "protocolhandler.http.upgrade.upgrade";

}  // namespace corvane::protocolhandler::http::upgrade::upgrade::api
