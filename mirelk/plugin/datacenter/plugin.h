// Registration of the data-center plugin (its one component, the configuration store) with the component runtime.
#pragma once

namespace mirelk::datacenter {

// Registers the plugin "go.Mirelk.datacenter"; a failure is logged by the runtime.
void RegisterPlugin();

}  // namespace mirelk::datacenter
