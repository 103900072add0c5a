// The plugin "go.corvane.protocolhandler.ptz": the camera routes and the
// camera's live preview.
#pragma once

namespace corvane::protocolhandler::http::ptz {

void RegisterPlugin();

}  // namespace corvane::protocolhandler::http::ptz
