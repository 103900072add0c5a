#include "corvane/plugin/servicehandler/trellum/smartscreen/plugin.h"

#include "corvane/plugin/servicehandler/trellum/smartscreen/smartscreen.h"

namespace corvane::servicehandler::trellum::smartscreen {

void RegisterPlugin() {
  (void)zel::RegisterPlugin(
      {.ID = "go.corvane.servicehandler.trellum", .version = "1.0.0", .components = {Component}});
}

}  // namespace corvane::servicehandler::trellum::smartscreen
