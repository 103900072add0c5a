// The trellum hardware plugin: the components of the console hardware link.
#pragma once

#include <vector>

#include "zel/plugin.h"

namespace corvane::hwcontroller::trellum {

inline constexpr const char* PluginID = "go.hwcontroller.trellum";

// The component records in registration order: MCU, UDP transport,
// key-display adapter, FPGA, serial ports (once built), media-server commands.
std::vector<zel::ComponentRecord> Components();

// Registers the plugin with the component runtime; called once at start,
// before the runtime starts. A failure is logged and the program goes on.
void RegisterPlugin();

}  // namespace corvane::hwcontroller::trellum
