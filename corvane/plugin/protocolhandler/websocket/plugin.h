#pragma once

namespace corvane::protocolhandler::websocket {

// Registers the plugin "go.protocolhandler": the WebSocket server component.
// It needs the runtime's object "websocket": the program also calls
// zel::RegisterWebSocketPlugin() (zel/websocket_server.h).
void RegisterPlugin();

}  // namespace corvane::protocolhandler::websocket
