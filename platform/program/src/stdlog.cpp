#include "platform/program/stdlog.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "zel/logger.h"

namespace platform::program {

void StdLog(const std::string& text) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &tm);
  std::string line = stamp + text;
  if (line.empty() || line.back() != '\n') line += '\n';
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

void Fatal(const std::string& text) {
  zel::FlushLoggers();
  StdLog(text);
  std::fflush(stdout);
  ::_exit(1);
}

}  // namespace platform::program
