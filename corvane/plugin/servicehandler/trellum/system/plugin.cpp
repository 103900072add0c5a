#include "corvane/plugin/servicehandler/trellum/system/plugin.h"

#include "corvane/plugin/servicehandler/trellum/system/system.h"
#include "zel/plugin.h"

namespace corvane::servicehandler::trellum::system {

void RegisterPlugin() {
  // The plugin's other services register their own records under the same
  // plugin ID; the runtime keeps one plugin record and every component.
  (void)zel::RegisterPlugin(
      {.ID = "go.corvane.servicehandler.trellum", .version = "1.0.0", .components = {Component}});
}

}  // namespace corvane::servicehandler::trellum::system
