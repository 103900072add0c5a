#pragma once

namespace corvane::protocolhandler::http::trellum {

// Registers the plugin "go.corvane.protocolhandler.trellum": the console's
// route components.
void RegisterPlugin();

}  // namespace corvane::protocolhandler::http::trellum
