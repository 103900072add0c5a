#include "corvane/plugin/protocolhandler/websocket/plugin.h"

#include "corvane/plugin/protocolhandler/websocket/websocket/websocket.h"

namespace corvane::protocolhandler::websocket {

void RegisterPlugin() {
  (void)zel::RegisterPlugin(
      {.ID = "go.protocolhandler", .version = "1.0.0", .components = {websocket::Component}});
}

}  // namespace corvane::protocolhandler::websocket
