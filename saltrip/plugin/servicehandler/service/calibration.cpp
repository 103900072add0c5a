#include "saltrip/plugin/servicehandler/service/calibration.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/input/input.h"
#include "zel/format.h"

namespace saltrip::servicehandler::service {
namespace {

// The display library takes the display and its cookie from the
// environment; the daemon's own are put back after the connection is made.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value.empty()) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value.c_str(), 1);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

zel::Result<std::shared_ptr<platform::input::Session>> Open(const platform::process::Session& s) {
  static std::mutex envMu;
  std::lock_guard lock(envMu);
  ScopedEnv display("DISPLAY", s.display);
  ScopedEnv xauth("XAUTHORITY", s.xauthority);
  return platform::input::OpenSession();
}

}  // namespace

zel::Error ActivateCalibrationWindow(const platform::process::Session& session, std::chrono::milliseconds wait,
                                     const zel::LoggerPtr& logger) {
  auto desktop = Open(session);
  if (!desktop.ok()) return zel::Errorf("sticky process not found, err is %v\n", desktop.error());
  const auto deadline = std::chrono::steady_clock::now() + wait;
  zel::Error last;
  while (true) {
    for (const std::string title : {"Digitizer Calibration Tool", "数字化器校准工具"}) {
      auto found = (*desktop)->FindWindows(title);
      if (!found.empty()) {
        if (zel::Error err = (*desktop)->Activate(found.front())) return zel::Errorf("Call setForegroundWindow %v\n", err);
        return {};
      }
      last = zel::Errorf("No window with title '%s' found", title);
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (logger) logger->Info("%v", last);
  return zel::Errorf("sticky process not found, err is %v\n", last);
}

}  // namespace saltrip::servicehandler::service
