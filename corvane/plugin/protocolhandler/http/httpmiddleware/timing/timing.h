// The timing middleware's component record, listed by the plugin
// "go.corvane.protocolhandler.httpmiddleware".
#pragma once

#include "zel/plugin.h"

namespace corvane::protocolhandler::http::httpmiddleware::timing {

// "go.corvane.protocolhandler.http.httpmiddleware.timing" 0.0.1; a new object per call.
extern const zel::ComponentRecord Component;

}  // namespace corvane::protocolhandler::http::httpmiddleware::timing
