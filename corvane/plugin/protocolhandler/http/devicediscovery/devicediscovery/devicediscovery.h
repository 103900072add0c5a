// The device-list component's record, listed by the plugin
// "go.corvane.protocolhandler.devicediscovery".
#pragma once

#include "zel/plugin.h"

namespace corvane::protocolhandler::http::devicediscovery::devicediscovery {

// "go.corvane.protocolhandler.http.devicediscovery.devicediscovery" 1.0.0; a new object per call.
extern const zel::ComponentRecord Component;

}  // namespace corvane::protocolhandler::http::devicediscovery::devicediscovery
