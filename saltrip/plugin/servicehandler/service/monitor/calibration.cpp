#include "saltrip/plugin/servicehandler/service/monitor/calibration.h"

#include <string>
#include <thread>

#include "platform/input/desktop.h"
#include "zel/format.h"

namespace saltrip::servicehandler::service::monitor {

zel::Error ActivateCalibrationWindow(const platform::process::Session& session, std::chrono::milliseconds wait,
                                     const zel::LoggerPtr& logger) {
  // The session's display with the session's cookie: the daemon's own
  // environment is never changed for it (other threads read it meanwhile).
  auto desktop = platform::input::OpenDesktop({.display = session.display, .xauthority = session.xauthority});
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

}  // namespace saltrip::servicehandler::service::monitor
