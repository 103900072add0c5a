#include "platform/program/panic.h"

#include <boost/stacktrace.hpp>

#include "zel/zel.h"

namespace platform::program {

std::string StackText() {
  std::string text = boost::stacktrace::to_string(boost::stacktrace::stacktrace());
  if (text.empty()) return "(no stack trace)";
  return text;
}

void LogPanic(std::string_view what, std::string_view stack) {
  zel::DefaultLogger().Info("\r\n[PROGRAM PANIC] \r\n%v\r\n[STACK TRACE] \r\n%v", what, stack);
}

}  // namespace platform::program
