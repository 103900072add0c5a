// The plugin "go.corvane.servicehandler.system": the host system service and
// the network-adapter service.
#pragma once

#include "zel/plugin.h"

namespace corvane::servicehandler::system {

inline constexpr const char* PluginID = "go.corvane.servicehandler.system";

// Registers the plugin (the system service, then the network-adapter
// service); a failure is logged ("registerPlugin error %s") and
// the program goes on.
void RegisterPlugin();

}  // namespace corvane::servicehandler::system
