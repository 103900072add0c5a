#include "platform/shell/shell.h"

#include <algorithm>
#include <utility>

namespace platform::shell {

std::shared_ptr<ICommandRunner> DefaultRunner() {
  static const std::shared_ptr<ICommandRunner> runner = NewProcessRunner();
  return runner;
}

CommandResult Output(std::string output) {
  CommandResult r;
  r.output = std::move(output);
  r.exitCode = 0;
  return r;
}

CommandResult Failure(std::string errorText, std::string output, int exitCode) {
  CommandResult r;
  r.output = std::move(output);
  r.exitCode = exitCode;
  r.error = zel::Error(std::move(errorText));
  return r;
}

void RecordingRunner::On(Argv argv, CommandResult result) {
  OnMatch([argv = std::move(argv)](const Argv& a) { return a == argv; }, std::move(result));
}

void RecordingRunner::OnLastArg(std::string lastArg, CommandResult result) {
  OnMatch(
      [lastArg = std::move(lastArg)](const Argv& a) { return !a.empty() && a.back() == lastArg; },
      std::move(result));
}

void RecordingRunner::OnPrefix(Argv prefix, CommandResult result) {
  OnMatch(
      [prefix = std::move(prefix)](const Argv& a) {
        return a.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), a.begin());
      },
      std::move(result));
}

void RecordingRunner::OnMatch(Matcher matcher, CommandResult result) {
  std::lock_guard lock(mu_);
  rules_.push_back({std::move(matcher), std::move(result)});
}

void RecordingRunner::SetDefault(CommandResult result) {
  std::lock_guard lock(mu_);
  default_ = std::move(result);
}

CommandResult RecordingRunner::Run(const Argv& argv) {
  std::lock_guard lock(mu_);
  calls_.push_back(argv);
  for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
    if (it->matcher(argv)) return it->result;
  }
  return default_;
}

std::vector<Argv> RecordingRunner::Calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

std::vector<std::string> RecordingRunner::LastArgs() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const Argv& a : calls_) out.push_back(a.empty() ? std::string() : a.back());
  return out;
}

void RecordingRunner::ClearCalls() {
  std::lock_guard lock(mu_);
  calls_.clear();
}

}  // namespace platform::shell
