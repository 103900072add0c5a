// The plugin of the hardware upgrade component.
#pragma once

#include "zel/plugin.h"

namespace corvane::servicehandler::trellum::upgrade {

inline constexpr const char* PluginID = "go.servicehandler.trellum.upgrade";

// Registers the plugin with the component runtime; called once at start,
// before the runtime starts. A failure is logged and the program goes on.
void RegisterPlugin();

}  // namespace corvane::servicehandler::trellum::upgrade
