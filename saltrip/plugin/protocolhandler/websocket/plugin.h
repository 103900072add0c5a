// Registration of the link plugin (the daemon's links to corvane and mirelk) with the component runtime.
#pragma once

namespace saltrip::protocolhandler::websocket {

// Registers the plugin "go.protocolhandler.websocket"; a failure is logged by the runtime.
void RegisterPlugin();

}  // namespace saltrip::protocolhandler::websocket
