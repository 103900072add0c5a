#pragma once

namespace corvane::protocolhandler::http::system {

// Registers the plugin "go.corvane.protocolhandler.system": the system stub.
void RegisterPlugin();

}  // namespace corvane::protocolhandler::http::system
