// The key routes (object "protocolhandler.http.trellum.key") under
// "/tessil/v1/corvane/trellum/": key mode, key tests and key actions, MIDI
// bindings, the selected device's state, T-bar calibration and readings.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane::protocolhandler::http::trellum::key::api {

constexpr std::string_view ComponentID = "go.corvane.protocolhandler.http.trellum.key";
constexpr std::string_view ObjectName = "protocolhandler.http.trellum.key";

// Posted by the key-test routes: a udp::Frame whose one request body holds
// the 32-byte key-state bitmap (bit 0 = pressed), as the panel's MCU reports it.
inline constexpr uint32_t EventKeyStates = 0x60000;
// Posted by the key-action route: a std::vector<model::KeyEvent>.
inline constexpr uint32_t EventKeyEvents = 1001;

}  // namespace corvane::protocolhandler::http::trellum::key::api
