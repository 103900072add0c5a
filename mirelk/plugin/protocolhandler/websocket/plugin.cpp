#include "mirelk/plugin/protocolhandler/websocket/plugin.h"

#include "mirelk/plugin/protocolhandler/websocket/websocket/websocket.h"

namespace mirelk::protocolhandler::websocket {

void RegisterPlugin() {
  (void)zel::RegisterPlugin({.ID = "go.protocolhandler", .version = "1.0.0", .components = {websocket::Component}});
}

}  // namespace mirelk::protocolhandler::websocket
