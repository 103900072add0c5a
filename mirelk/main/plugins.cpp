// The program's plugin loader: calls each compiled-in plugin's registration
// function in the order of zel.toml's sourcePlugins.
#include "mirelk/main/plugins.h"

#include "mirelk/plugin/datacenter/datacenter.h"
#include "mirelk/plugin/protocolhandler/http/fiber/fiberserver/fiberserver.h"
#include "mirelk/plugin/protocolhandler/websocket/websocket/websocket.h"
#include "mirelk/plugin/servicehandler/service/monitor/monitor.h"
#include "zel/websocket_server.h"

namespace mirelk::main {

void LoadPlugins() {
  zel::RegisterWebSocketPlugin();
  mirelk::datacenter::RegisterPlugin();
  mirelk::protocolhandler::http::fiber::fiberserver::RegisterPlugin();
  mirelk::protocolhandler::websocket::websocket::RegisterPlugin();
  mirelk::servicehandler::service::RegisterPlugin();
}

}  // namespace mirelk::main
