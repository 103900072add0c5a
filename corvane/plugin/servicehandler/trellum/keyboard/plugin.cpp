#include "corvane/plugin/servicehandler/trellum/keyboard/plugin.h"

#include "corvane/plugin/servicehandler/trellum/keyboard/command/command.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/trigger/trigger.h"
#include "zel/plugin.h"

namespace corvane::servicehandler::trellum::keyboard {

void RegisterPlugin() {
  // The plugin's other services register their own records under the same ID.
  (void)zel::RegisterPlugin(
      {.ID = "go.corvane.servicehandler.trellum",
       .version = "1.0.0",
       .components = {trigger::Component, command::Component}});
}

}  // namespace corvane::servicehandler::trellum::keyboard
