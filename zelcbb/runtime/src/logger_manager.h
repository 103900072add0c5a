// Configuration entry of the logger manager (used by the application).
#pragma once

#include <vector>

#include "config.h"
#include "zel/result.h"

namespace zel::internal {

// Replaces the logging set-up. Loggers handed out earlier follow the new one.
// On error the old set-up stays.
Error ConfigureLoggers(const std::vector<LoggerConfig>& loggers,
                       const std::vector<AppenderConfig>& appenders);

}  // namespace zel::internal
