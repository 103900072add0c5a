// The plugin of the discovery responder.
#pragma once

#include "zel/plugin.h"

namespace corvane::servicehandler::trellum::devicediscovery {

inline constexpr const char* PluginID = "go.servicehandler.trellum.devicediscovery";

// Registers the plugin with the component runtime; called once at start,
// before the runtime starts. A failure is logged and the program goes on.
void RegisterPlugin();

}  // namespace corvane::servicehandler::trellum::devicediscovery
