#pragma once

namespace corvane::protocolhandler::http::httpmiddleware {

// Registers the plugin "go.corvane.protocolhandler.httpmiddleware": CORS,
// recover, timing.
void RegisterPlugin();

}  // namespace corvane::protocolhandler::http::httpmiddleware
