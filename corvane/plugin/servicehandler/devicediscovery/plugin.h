// The plugin "go.corvane.servicehandler.devicediscovery": device discovery,
// object "devicediscovery.devicediscovery".
#pragma once

namespace corvane::servicehandler::devicediscovery {

// Registers the plugin with the component runtime; called once at start,
// before the runtime starts. A failure is logged and the program goes on.
void RegisterPlugin();

}  // namespace corvane::servicehandler::devicediscovery
