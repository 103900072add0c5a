// The web server's component record, listed by the plugin
// "go.corvane.protocolhandler.fiber".
#pragma once

#include "zel/plugin.h"

namespace corvane::protocolhandler::http::fiber::fiberserver {

// "go.corvane.protocolhandler.http.fiber.fiberserver" 1.0.0; a new object per call.
extern const zel::ComponentRecord Component;

}  // namespace corvane::protocolhandler::http::fiber::fiberserver
