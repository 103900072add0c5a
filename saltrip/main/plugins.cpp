// The program's plugin loader: calls each compiled-in plugin's registration
// function in the order of zel.toml's sourcePlugins.
#include "saltrip/main/plugins.h"

#include "saltrip/plugin/datacenter/datacenter.h"
#include "saltrip/plugin/protocolhandler/websocket/websocket/websocket.h"
#include "saltrip/plugin/servicehandler/service/service.h"

namespace saltrip::main {

void LoadPlugins() {
  saltrip::datacenter::RegisterPlugin();
  saltrip::servicehandler::service::RegisterPlugin();
  saltrip::protocolhandler::websocket::websocket::RegisterPlugin();
}

}  // namespace saltrip::main
