// The plugin "go.corvane.servicehandler.transport": the device links, object
// "transport.websocket".
#pragma once

namespace corvane::servicehandler::transport {

// Registers the plugin with the component runtime; called once at start.
void RegisterPlugin();

}  // namespace corvane::servicehandler::transport
