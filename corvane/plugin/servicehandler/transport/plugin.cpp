#include "corvane/plugin/servicehandler/transport/plugin.h"

#include "corvane/plugin/servicehandler/transport/websocket.h"

namespace corvane::servicehandler::transport {

void RegisterPlugin() {
  (void)zel::RegisterPlugin(
      {.ID = "go.corvane.servicehandler.transport", .version = "1.0.0", .components = {Component}});
}

}  // namespace corvane::servicehandler::transport
