#include "corvane/plugin/servicehandler/trellum/light/plugin.h"

#include "corvane/plugin/servicehandler/trellum/light/light.h"

namespace corvane::servicehandler::trellum::light {

void RegisterPlugin() {
  (void)zel::RegisterPlugin({.ID = PluginID, .version = "1.0.0", .components = {Component}});
}

}  // namespace corvane::servicehandler::trellum::light
