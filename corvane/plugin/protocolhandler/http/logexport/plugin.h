#pragma once

namespace corvane::protocolhandler::http::logexport {

// Registers the plugin "go.corvane.protocolhandler.logexport": the log-export routes.
void RegisterPlugin();

}  // namespace corvane::protocolhandler::http::logexport
