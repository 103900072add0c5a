// The media routes' component record, listed by the plugin
// "go.corvane.protocolhandler.trellum".
#pragma once

#include "zel/plugin.h"

namespace corvane::protocolhandler::http::trellum::media {

// "go.corvane.protocolhandler.http.trellum.media" 1.0.0; a new object per call.
extern const zel::ComponentRecord Component;

}  // namespace corvane::protocolhandler::http::trellum::media
