// Registration of the keyboard services.
#pragma once

namespace corvane::servicehandler::trellum::keyboard {

// Registers the key trigger, the keyboard command service and the MVR and
// smart-screen services under the plugin "go.corvane.servicehandler.trellum".
void RegisterPlugin();

}  // namespace corvane::servicehandler::trellum::keyboard
