// The standard logger of the service programs' start-up: one line on
// standard error with the date and time in front, as the runtime's loggers
// are not there yet (or not any more).
#pragma once

#include <string>

namespace platform::program {

// "2024/05/06 07:08:09 <text>" and a line end when the text has none.
void StdLog(const std::string& text);

// Ends the process at once with status 1 after StdLog(text). The lines queued
// for the log files are written first, so that what led here is not lost
// with them.
[[noreturn]] void Fatal(const std::string& text);

}  // namespace platform::program
