#include "corvane/plugin/servicehandler/system/plugin.h"

#include "corvane/plugin/servicehandler/system/ethernet/ethernet.h"
#include "corvane/plugin/servicehandler/system/system/system.h"

namespace corvane::servicehandler::system {

void RegisterPlugin() {
  (void)zel::RegisterPlugin({.ID = PluginID,
                             .version = "1.0.0",
                             .components = {system::Component, ethernet::Component}});
}

}  // namespace corvane::servicehandler::system
