// Rebooting and shutting down the machine.
//
//   auto power = platform::power::NewSystemPower();        // runs systemctl
//   if (zel::Error err = power->Reboot()) log(err.Text());  // "reboot failed: exit status 1: ..."
//
// Tests use RecordingPower (nothing happens, the calls are recorded) or
// NewSystemPower with a shell::RecordingRunner.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/shell/shell.h"
#include "zel/result.h"

namespace platform::power {

enum class Action { Reboot, Shutdown };

class IPower {
 public:
  virtual ~IPower() = default;
  // Asks the system to reboot / power off now. The call returns once the
  // request was accepted; an error when it was refused or could not be made.
  virtual zel::Error Reboot() = 0;
  virtual zel::Error Shutdown() = 0;
};

// Through the runner: "systemctl reboot" / "systemctl poweroff"; when
// systemctl is missing or fails, "shutdown -r now" / "shutdown -h now". The
// error names the action and carries each failed command's error and output:
// "reboot failed: systemctl: exit status 1: <output>; shutdown: ...".
std::shared_ptr<IPower> NewSystemPower(
    std::shared_ptr<shell::ICommandRunner> runner = shell::DefaultRunner());

// A test double: records each request and answers `error` (none by default).
class RecordingPower final : public IPower {
 public:
  zel::Error error;
  zel::Error Reboot() override;
  zel::Error Shutdown() override;
  std::vector<Action> Calls() const;

 private:
  mutable std::mutex mu_;
  std::vector<Action> calls_;
};

}  // namespace platform::power
