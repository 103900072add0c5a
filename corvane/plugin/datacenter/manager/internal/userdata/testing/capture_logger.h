// A logger for tests that keeps every line with its level.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zel/logger.h"

namespace corvane::datacenter::manager::internal::userdata::testing {

class CaptureLogger : public zel::ILogger {
 public:
  bool Enabled(zel::LogLevel) const override { return true; }
  void Write(zel::LogLevel level, std::string_view text) override {
    std::lock_guard lock(mu_);
    lines_.emplace_back(level, std::string(text));
  }
  void Flush() override {}

  std::vector<std::pair<zel::LogLevel, std::string>> Lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  bool Has(zel::LogLevel level, std::string_view text) const {
    std::lock_guard lock(mu_);
    for (const auto& [l, t] : lines_) {
      if (l == level && t == text) return true;
    }
    return false;
  }
  // True when some line, of any level, holds the text.
  bool Mentions(std::string_view text) const {
    std::lock_guard lock(mu_);
    for (const auto& [l, t] : lines_) {
      if (t.find(text) != std::string::npos) return true;
    }
    return false;
  }
  bool HasPrefix(zel::LogLevel level, std::string_view prefix) const {
    std::lock_guard lock(mu_);
    for (const auto& [l, t] : lines_) {
      if (l == level && t.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<zel::LogLevel, std::string>> lines_;
};

}  // namespace corvane::datacenter::manager::internal::userdata::testing
