// Registration of the data-center plugin (the daemon's runtime.toml) with the component runtime.
#pragma once

namespace saltrip::datacenter {

// Registers the plugin "go.Saltrip.datacenter"; a failure is logged by the runtime.
void RegisterPlugin();

}  // namespace saltrip::datacenter
