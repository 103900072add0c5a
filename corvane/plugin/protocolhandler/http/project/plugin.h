#pragma once

namespace corvane::protocolhandler::http::project {

// Registers the plugin "go.corvane.protocolhandler.project": the project routes.
void RegisterPlugin();

}  // namespace corvane::protocolhandler::http::project
