// The framework's WebSocket server plugin under the name a program's
// generated plugin loader calls for the sourcePlugins entry "zelcbb/websocket".
#pragma once

#include "zel/websocket_server.h"

namespace zel::websocket {

inline void RegisterPlugin() { zel::RegisterWebSocketPlugin(); }

}  // namespace zel::websocket
