#pragma once

namespace corvane::protocolhandler::http::fiber {

// Registers the plugin "go.corvane.protocolhandler.fiber": the web server.
void RegisterPlugin();

}  // namespace corvane::protocolhandler::http::fiber
