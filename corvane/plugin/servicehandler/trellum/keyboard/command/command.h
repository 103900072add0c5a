// The keyboard command service's component record, listed by the plugin
// "go.corvane.servicehandler.trellum".
#pragma once

#include "zel/plugin.h"

namespace corvane::servicehandler::trellum::keyboard::command {

// "go.corvane.servicehandler.trellum.keyboard.command" 1.0.0; a new object per call.
extern const zel::ComponentRecord Component;

}  // namespace corvane::servicehandler::trellum::keyboard::command
