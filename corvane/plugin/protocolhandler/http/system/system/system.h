// The system stub's component record, listed by the plugin
// "go.corvane.protocolhandler.system".
#pragma once

#include "zel/plugin.h"

namespace corvane::protocolhandler::http::system::system {

// "go.corvane.protocolhandler.http.system.system" 1.0.0; a new object per call.
extern const zel::ComponentRecord Component;

}  // namespace corvane::protocolhandler::http::system::system
