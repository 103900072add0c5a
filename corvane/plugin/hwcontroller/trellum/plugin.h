// The trellum hardware plugin: the components of the console hardware link.
#pragma once

#include "zel/plugin.h"

namespace corvane::hwcontroller::trellum {

inline constexpr const char* PluginID = "go.hwcontroller.trellum";

// Registers the plugin (components in order: MCU, UDP transport, key-display
// adapter, FPGA, serial ports, media-server commands) with the component runtime; called once at start,
// before the runtime starts. A failure is logged and the program goes on.
void RegisterPlugin();

}  // namespace corvane::hwcontroller::trellum
