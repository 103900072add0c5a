// Registration of the keyboard services.
#pragma once

namespace corvane::servicehandler::trellum::keyboard {

// Registers the key trigger and the keyboard command service under the
// plugin "go.corvane.servicehandler.trellum".
void RegisterPlugin();

}  // namespace corvane::servicehandler::trellum::keyboard
