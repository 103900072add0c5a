// Registration of the supervisor plugin with the component runtime.
#pragma once

namespace saltrip::servicehandler::service::monitor {

// Registers the plugin "go.saltrip.servicehandler.service"; a failure is
// logged by the runtime.
void RegisterPlugin();

}  // namespace saltrip::servicehandler::service::monitor
