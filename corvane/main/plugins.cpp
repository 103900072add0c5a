// The program's plugin loader: calls each compiled-in plugin's registration
// function in the order of zel.toml's sourcePlugins.
#include "corvane/main/plugins.h"

#include "corvane/plugin/datacenter/plugin.h"
#include "corvane/plugin/hwcontroller/trellum/plugin.h"
#include "corvane/plugin/protocolhandler/plugin.h"
#include "corvane/plugin/servicehandler/devicediscovery/plugin.h"
#include "corvane/plugin/servicehandler/logexport/logexport/logexport.h"
#include "corvane/plugin/servicehandler/project/project/project.h"
#include "corvane/plugin/servicehandler/ptz/plugin.h"
#include "corvane/plugin/servicehandler/system/system/plugin.h"
#include "corvane/plugin/servicehandler/transport/plugin.h"
#include "corvane/plugin/servicehandler/trellum/devicediscovery/plugin.h"
#include "corvane/plugin/servicehandler/trellum/agingtest/plugin.h"
#include "corvane/plugin/servicehandler/trellum/kvm/plugin.h"
#include "corvane/plugin/servicehandler/trellum/light/plugin.h"
#include "corvane/plugin/servicehandler/trellum/media/plugin.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/plugin.h"
#include "corvane/plugin/servicehandler/trellum/system/plugin.h"
#include "corvane/plugin/servicehandler/trellum/upgrade/plugin.h"
#include "zel/websocket_server.h"

namespace corvane::main {

void LoadPlugins() {
  zel::RegisterWebSocketPlugin();
  corvane::datacenter::RegisterPlugin();
  corvane::hwcontroller::trellum::RegisterPlugin();
  corvane::servicehandler::system::RegisterPlugin();
  corvane::servicehandler::trellum::system::RegisterPlugin();
  corvane::servicehandler::trellum::upgrade::RegisterPlugin();
  corvane::servicehandler::trellum::devicediscovery::RegisterPlugin();
  corvane::servicehandler::trellum::keyboard::RegisterPlugin();
  corvane::servicehandler::project::project::RegisterPlugin();
  corvane::servicehandler::logexport::logexport::RegisterPlugin();
  corvane::servicehandler::trellum::light::RegisterPlugin();
  corvane::servicehandler::trellum::agingtest::RegisterPlugin();
  corvane::servicehandler::trellum::media::RegisterPlugin();
  corvane::servicehandler::trellum::kvm::RegisterPlugin();
  corvane::servicehandler::ptz::RegisterPlugin();
  corvane::protocolhandler::RegisterPlugins();
  corvane::servicehandler::devicediscovery::RegisterPlugin();
  corvane::servicehandler::transport::RegisterPlugin();
}

}  // namespace corvane::main
