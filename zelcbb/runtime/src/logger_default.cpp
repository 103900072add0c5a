// Interim default logger writing to standard error; replaced by the logger manager.
#include <cstdio>
#include <mutex>

#include "zel/logger.h"

namespace zel {
namespace {
class StderrLogger final : public ILogger {
 public:
  bool Enabled(LogLevel level) const override { return level >= LogLevel::Info; }
  void Write(LogLevel, std::string_view text) override {
    std::lock_guard lock(mu_);
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  }
  void Flush() override { std::fflush(stderr); }

 private:
  std::mutex mu_;
};
}  // namespace

ILogger& DefaultLogger() {
  static StderrLogger logger;
  return logger;
}
}  // namespace zel
