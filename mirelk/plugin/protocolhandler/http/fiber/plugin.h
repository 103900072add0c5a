// Registration of the HTTPS server plugin (the agent's TLS web server) with the component runtime.
#pragma once

namespace mirelk::protocolhandler::http::fiber {

// Registers the plugin "go.corvane.protocolhandler.fiber"; a failure is logged by the runtime.
void RegisterPlugin();

}  // namespace mirelk::protocolhandler::http::fiber
