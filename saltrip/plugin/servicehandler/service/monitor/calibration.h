// Bringing the touch calibration window of the user's desktop to the front,
// for the programs whose entry asks for it (Top).
#pragma once

#include <chrono>

#include "platform/process/process.h"
#include "zel/logger.h"
#include "zel/result.h"

namespace saltrip::servicehandler::service::monitor {

// The window titled "Digitizer Calibration Tool", else "数字化器校准工具", on
// the session's display, activated. A program just started needs a moment to
// show its window: the search is repeated for up to `wait`. Errors: "sticky
// process not found, err is No window with title '...' found\n", or the
// display's own error.
zel::Error ActivateCalibrationWindow(const platform::process::Session& session, std::chrono::milliseconds wait,
                                     const zel::LoggerPtr& logger);

}  // namespace saltrip::servicehandler::service::monitor
