// The crash log line of the service run: what escaped, and the stack of the
// place where it was caught.
#pragma once

#include <string>
#include <string_view>

namespace platform::program {

// The calling thread's stack, one frame a line ("0# function in file"),
// innermost first. Function names need the program's symbols exported.
std::string StackText();

// Logs "\r\n[PROGRAM PANIC] \r\n<what>\r\n[STACK TRACE] \r\n<stack>" at info
// level with the default logger.
void LogPanic(std::string_view what, std::string_view stack);

}  // namespace platform::program
