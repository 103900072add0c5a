#include "platform/power/power.h"

#include <utility>

#include "platform/shell/powershell.h"

namespace platform::power {
namespace {

class SystemPower final : public IPower {
 public:
  explicit SystemPower(std::shared_ptr<shell::ICommandRunner> runner)
      : runner_(std::move(runner)) {}

  zel::Error Reboot() override {
    return Request("reboot", {{"systemctl", "reboot"}, {"shutdown", "-r", "now"}});
  }
  zel::Error Shutdown() override {
    return Request("shutdown", {{"systemctl", "poweroff"}, {"shutdown", "-h", "now"}});
  }

 private:
  // Tries each command in turn; the first that succeeds ends the request.
  zel::Error Request(const char* action, const std::vector<shell::Argv>& commands) {
    std::string causes;
    for (const shell::Argv& argv : commands) {
      shell::CommandResult r = runner_->Run(argv);
      if (!r.error) return {};
      if (!causes.empty()) causes += "; ";
      causes += argv[0] + ": " + r.error.Text();
      std::string out = shell::TrimSpace(r.output);
      if (!out.empty()) causes += ": " + out;
    }
    return zel::Error(std::string(action) + " failed: " + causes);
  }

  std::shared_ptr<shell::ICommandRunner> runner_;
};

}  // namespace

std::shared_ptr<IPower> NewSystemPower(std::shared_ptr<shell::ICommandRunner> runner) {
  return std::make_shared<SystemPower>(std::move(runner));
}

zel::Error RecordingPower::Reboot() {
  std::lock_guard lock(mu_);
  calls_.push_back(Action::Reboot);
  return error;
}

zel::Error RecordingPower::Shutdown() {
  std::lock_guard lock(mu_);
  calls_.push_back(Action::Shutdown);
  return error;
}

std::vector<Action> RecordingPower::Calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

}  // namespace platform::power
