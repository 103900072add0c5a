// The plugin of the PTZ camera component.
#pragma once

#include "zel/plugin.h"

namespace corvane::servicehandler::ptz {

inline constexpr const char* PluginID = "go.corvane.servicehandler.ptz";

// Registers the plugin with the component runtime; called once at start,
// before the runtime starts.
void RegisterPlugin();

}  // namespace corvane::servicehandler::ptz
