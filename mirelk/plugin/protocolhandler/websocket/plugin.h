// Registration of the link plugin (the endpoint for the daemon and the link to corvane) with the component runtime.
#pragma once

namespace mirelk::protocolhandler::websocket {

// Registers the plugin "go.protocolhandler"; a failure is logged by the runtime.
void RegisterPlugin();

}  // namespace mirelk::protocolhandler::websocket
