// Running outside commands: argv in, combined output and an error out. No
// shell is involved; every argument reaches the program as it is.
//
//   auto runner = platform::shell::DefaultRunner();
//   platform::shell::CommandResult r = runner->Run({"timedatectl", "set-timezone", zone});
//   if (r.error) ...   // not started, non-zero exit, killed or timed out
//
// Tests hand a RecordingRunner to the code under test instead:
//
//   auto fake = std::make_shared<platform::shell::RecordingRunner>();
//   fake->OnLastArg("Get-NetSwitchTeam", platform::shell::Output(""));
//   fake->On({"systemctl", "reboot"}, platform::shell::Failure("exit status 1", "denied"));
//   ... run the code ...
//   EXPECT_EQ(fake->Calls().size(), 1u);
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/service/command.h"

namespace platform::shell {

// The result of one run (output, exit status, error) and the runner
// interface are shared with the service layer's process runner.
using CommandResult = platform::service::CommandResult;
using ICommandRunner = platform::service::ICommandRunner;
using Argv = std::vector<std::string>;

// A runner that starts real processes, each killed after `timeout`.
using platform::service::NewProcessRunner;

// The process-wide runner of real processes (2 minute time-out per run).
std::shared_ptr<ICommandRunner> DefaultRunner();

// A successful run that printed `output`.
CommandResult Output(std::string output);
// A failed run: `errorText` as the run's error ("exit status 1"), `output` as
// what the command printed, `exitCode` as its status (-1: did not start).
CommandResult Failure(std::string errorText, std::string output = "", int exitCode = 1);

// A test double: answers each run from recorded outputs and records every
// argv it was given. Rules are tried newest first; a run that no rule matches
// gets the default answer (by default a successful run with no output).
// Safe to use from several threads.
class RecordingRunner final : public ICommandRunner {
 public:
  using Matcher = std::function<bool(const Argv&)>;

  // Answers exactly this argv.
  void On(Argv argv, CommandResult result);
  // Answers any argv whose last element is `lastArg` (a PowerShell command
  // text, for example, whatever program and options run it).
  void OnLastArg(std::string lastArg, CommandResult result);
  // Answers any argv that starts with the elements of `prefix`.
  void OnPrefix(Argv prefix, CommandResult result);
  // Answers any argv the matcher accepts.
  void OnMatch(Matcher matcher, CommandResult result);
  // The answer for runs no rule matches.
  void SetDefault(CommandResult result);

  CommandResult Run(const Argv& argv) override;

  // Every argv run so far, in order.
  std::vector<Argv> Calls() const;
  // The last elements of the runs so far (the PowerShell command texts).
  std::vector<std::string> LastArgs() const;
  void ClearCalls();

 private:
  struct Rule {
    Matcher matcher;
    CommandResult result;
  };
  mutable std::mutex mu_;
  std::vector<Rule> rules_;
  CommandResult default_ = Output("");
  std::vector<Argv> calls_;
};

}  // namespace platform::shell
