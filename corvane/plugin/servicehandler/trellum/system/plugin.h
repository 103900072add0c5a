// Registration of the console's system service.
#pragma once

namespace corvane::servicehandler::trellum::system {

// Registers the component "go.corvane.servicehandler.trellum.system" under
// the plugin "go.corvane.servicehandler.trellum".
void RegisterPlugin();

}  // namespace corvane::servicehandler::trellum::system
