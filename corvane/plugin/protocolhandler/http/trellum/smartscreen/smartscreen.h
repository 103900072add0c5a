// The smart-screen routes' component record, listed by the plugin
// "go.corvane.protocolhandler.trellum".
#pragma once

#include "zel/plugin.h"

namespace corvane::protocolhandler::http::trellum::smartscreen {

// "go.corvane.protocolhandler.http.trellum.smartscreen" 1.0.0; a new object per call.
extern const zel::ComponentRecord Component;

}  // namespace corvane::protocolhandler::http::trellum::smartscreen
