#include "corvane/plugin/servicehandler/trellum/mvr/plugin.h"

#include "corvane/plugin/servicehandler/trellum/mvr/mvr.h"

namespace corvane::servicehandler::trellum::mvr {

void RegisterPlugin() {
  (void)zel::RegisterPlugin(
      {.ID = "go.corvane.servicehandler.trellum", .version = "1.0.0", .components = {Component}});
}

}  // namespace corvane::servicehandler::trellum::mvr
