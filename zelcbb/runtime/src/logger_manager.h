// Configuration entry of the logger manager (used by the application).
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config.h"
#include "zel/result.h"

namespace spdlog {
class formatter;
namespace sinks {
class sink;
}
}  // namespace spdlog

namespace zel::internal {

// How configured loggers hand their lines to the one writer thread.
struct AsyncOptions {
  // Lines the queue holds. Lines below error level are refused once it holds
  // queueSize - errorReserve lines; the rest is kept for error lines.
  size_t queueSize = 2048;
  size_t errorReserve = 128;
  // How long a line below error level waits for room before it is dropped
  // (and counted; the count is logged with the next line that gets in).
  std::chrono::milliseconds fullWait{20};
  // Written lines reach their files at the latest this long after they were
  // written, without a flush per line.
  std::chrono::milliseconds flushDelay{200};
  // Tests: sinks that appenders of type "test" name by their `target`.
  std::map<std::string, std::shared_ptr<spdlog::sinks::sink>> testSinks = {};
};

// Replaces the logging set-up. Loggers handed out earlier follow the new one.
// On error the old set-up stays. Options other than the queue's current ones
// start a new queue (the old one is written out first).
Error ConfigureLoggers(const std::vector<LoggerConfig>& loggers,
                       const std::vector<AppenderConfig>& appenders,
                       const AsyncOptions& options = {});

// Tests: lines dropped so far because the queue stayed full.
uint64_t DroppedLogLines();

// Tests: the formatting of an appender's pattern ("" the default one); with
// `reusePrefix` false, the whole pattern for every line.
std::unique_ptr<spdlog::formatter> NewLineFormatter(const std::string& pattern, bool reusePrefix = true);

}  // namespace zel::internal
