// The plugin "go.corvane.protocolhandler.proxy": the reverse proxy to the
// managed devices.
#pragma once

namespace corvane::protocolhandler::http::proxy {

void RegisterPlugin();

}  // namespace corvane::protocolhandler::http::proxy
