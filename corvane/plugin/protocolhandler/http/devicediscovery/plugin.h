#pragma once

namespace corvane::protocolhandler::http::devicediscovery {

// Registers the plugin "go.corvane.protocolhandler.devicediscovery": the
// device-list routes.
void RegisterPlugin();

}  // namespace corvane::protocolhandler::http::devicediscovery
