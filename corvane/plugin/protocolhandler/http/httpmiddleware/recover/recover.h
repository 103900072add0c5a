// The recover middleware's component record, listed by the plugin
// "go.corvane.protocolhandler.httpmiddleware".
#pragma once

#include "zel/plugin.h"

namespace corvane::protocolhandler::http::httpmiddleware::recover {

// "go.corvane.protocolhandler.http.httpmiddleware.recover" 1.0.0; a new object per call.
extern const zel::ComponentRecord Component;

}  // namespace corvane::protocolhandler::http::httpmiddleware::recover
