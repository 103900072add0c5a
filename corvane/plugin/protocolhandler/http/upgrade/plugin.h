// The plugin "go.corvane.protocolhandler.upgrade": firmware distribution to
// the managed devices.
#pragma once

namespace corvane::protocolhandler::http::upgrade {

void RegisterPlugin();

}  // namespace corvane::protocolhandler::http::upgrade
