#pragma once

namespace corvane::protocolhandler {

// Registers every plugin of the web API, in this order: the web server, the
// middleware, then the route components and the WebSocket server as they join.
void RegisterPlugins();

}  // namespace corvane::protocolhandler
