// The runtime's WebSocket server object "websocket".
//
// It is built on platform/web and is not part of this library: the web
// layer registers a component with the ID below, and when that component is
// registered the application creates the object "websocket" with the
// runtime's own objects, before the zel.toml entries, and delivers it the
// system messages first. Components inject it by name like any object.
#pragma once

#include <string_view>

namespace zel {

inline constexpr std::string_view kWebSocketObjectName = "websocket";
inline constexpr std::string_view kWebSocketComponentID = "go.zel.websocket";

}  // namespace zel
