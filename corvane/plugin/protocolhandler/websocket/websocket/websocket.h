// The WebSocket server's component record, listed by the plugin
// "go.protocolhandler".
#pragma once

#include "zel/plugin.h"

namespace corvane::protocolhandler::websocket::websocket {

// "go.corvane.protocolhandler.websocket.websocket" 1.0.0; the creator returns
// the one process-wide Server.
extern const zel::ComponentRecord Component;

}  // namespace corvane::protocolhandler::websocket::websocket
