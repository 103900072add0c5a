#include "corvane/plugin/servicehandler/trellum/upgrade/plugin.h"

#include "corvane/plugin/servicehandler/trellum/upgrade/upgrade.h"

namespace corvane::servicehandler::trellum::upgrade {

void RegisterPlugin() {
  (void)zel::RegisterPlugin({.ID = PluginID, .version = "1.0.0", .components = {Component}});
}

}  // namespace corvane::servicehandler::trellum::upgrade
