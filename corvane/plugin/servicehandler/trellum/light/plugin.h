// The plugin of the panel light component.
#pragma once

#include "zel/plugin.h"

namespace corvane::servicehandler::trellum::light {

inline constexpr const char* PluginID = "go.servicehandler.trellum.light";

// Registers the plugin with the component runtime; called once at start,
// before the runtime starts.
void RegisterPlugin();

}  // namespace corvane::servicehandler::trellum::light
