#include "corvane/plugin/servicehandler/trellum/agingtest/plugin.h"

#include "corvane/plugin/servicehandler/trellum/agingtest/agingtest.h"

namespace corvane::servicehandler::trellum::agingtest {

void RegisterPlugin() {
  (void)zel::RegisterPlugin({.ID = PluginID, .version = "1.0.0", .components = {Component}});
}

}  // namespace corvane::servicehandler::trellum::agingtest
