// The component record of "go.corvane.servicehandler.ptz.ptz".
#pragma once

#include "zel/plugin.h"

namespace corvane::servicehandler::ptz::ptz {

// Version "0.0.1"; a new Manager per call.
extern const zel::ComponentRecord Component;

}  // namespace corvane::servicehandler::ptz::ptz
