// The plugin of the kvm service component.
#pragma once

#include "zel/plugin.h"

namespace corvane::servicehandler::trellum::kvm {

inline constexpr const char* PluginID = "go.servicehandler.trellum.kvm";

// Registers the plugin with the component runtime; called once at start,
// before the runtime starts.
void RegisterPlugin();

}  // namespace corvane::servicehandler::trellum::kvm
