// The plugin of the aging test component.
#pragma once

#include "zel/plugin.h"

namespace corvane::servicehandler::trellum::agingtest {

inline constexpr const char* PluginID = "go.servicehandler.trellum.agingtest";

// Registers the plugin with the component runtime; called once at start.
void RegisterPlugin();

}  // namespace corvane::servicehandler::trellum::agingtest
