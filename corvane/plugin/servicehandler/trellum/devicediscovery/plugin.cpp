#include "corvane/plugin/servicehandler/trellum/devicediscovery/plugin.h"

#include "corvane/plugin/servicehandler/trellum/devicediscovery/devicediscovery.h"

namespace corvane::servicehandler::trellum::devicediscovery {

void RegisterPlugin() {
  (void)zel::RegisterPlugin({.ID = PluginID, .version = "1.0.0", .components = {Component}});
}

}  // namespace corvane::servicehandler::trellum::devicediscovery
