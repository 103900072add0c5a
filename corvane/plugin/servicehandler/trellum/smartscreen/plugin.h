// The smartscreen service's registration: one more record of the trellum service
// plugin "go.corvane.servicehandler.trellum".
#pragma once

#include "zel/plugin.h"

namespace corvane::servicehandler::trellum::smartscreen {

// Registers the component with the component runtime; called once at start.
void RegisterPlugin();

}  // namespace corvane::servicehandler::trellum::smartscreen
