// Registration of the data-center plugin with the component runtime.
#pragma once

#include "zel/plugin.h"

namespace corvane::datacenter {

// The component record of "go.corvane.datacenter" (other plugins may list it too).
extern const zel::ComponentRecord Component;

// Registers the plugin "go.corvane.datacenter"; a failure is logged by the runtime.
void RegisterPlugin();

}  // namespace corvane::datacenter
