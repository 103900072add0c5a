// Everything a component or program needs from the runtime.
#pragma once

#include "zel/any.h"             // IWYU pragma: export
#include "zel/application.h"     // IWYU pragma: export
#include "zel/component.h"       // IWYU pragma: export
#include "zel/dispatcher.h"      // IWYU pragma: export
#include "zel/env.h"             // IWYU pragma: export
#include "zel/exception.h"       // IWYU pragma: export
#include "zel/logger.h"          // IWYU pragma: export
#include "zel/message.h"         // IWYU pragma: export
#include "zel/object_manager.h"  // IWYU pragma: export
#include "zel/plugin.h"          // IWYU pragma: export
#include "zel/redirect.h"        // IWYU pragma: export
#include "zel/signal.h"          // IWYU pragma: export
