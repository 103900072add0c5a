#include "corvane/plugin/servicehandler/system/system/plugin.h"

#include "corvane/plugin/servicehandler/system/ethernet/ethernet.h"
#include "corvane/plugin/servicehandler/system/system/system.h"

namespace corvane::servicehandler::system {

std::vector<zel::ComponentRecord> Components() { return {system::Component, ethernet::Component}; }

void RegisterPlugin() {
  (void)zel::RegisterPlugin({.ID = PluginID, .version = "1.0.0", .components = Components()});
}

}  // namespace corvane::servicehandler::system
