// The camera route component "go.corvane.protocolhandler.http.ptz": REST
// access to the PTZ service (lists, cameras, presets, movement) under
// "/tessil/v1/corvane/ptz/", and the live preview
// "/tessil/v1/corvane/ptz/video?signalId=N", a WebSocket carrying the
// camera's main stream as FLV.
#pragma once

#include "zel/plugin.h"

namespace corvane::protocolhandler::http::ptz::http {

// Version "1.0.0"; a new object per call.
extern const zel::ComponentRecord Component;

}  // namespace corvane::protocolhandler::http::ptz::http
