#include "saltrip/plugin/protocolhandler/websocket/plugin.h"

#include "saltrip/plugin/protocolhandler/websocket/websocket/websocket.h"

namespace saltrip::protocolhandler::websocket {

void RegisterPlugin() {
  (void)zel::RegisterPlugin({.ID = "go.protocolhandler.websocket", .version = "1.0.0", .components = {websocket::Component}});
}

}  // namespace saltrip::protocolhandler::websocket
