// Running an outside command and collecting its output.
//
//   auto runner = platform::service::NewProcessRunner();
//   platform::service::CommandResult r = runner->Run({"systemctl", "daemon-reload"});
//   if (r.error) ...   // could not start, non-zero exit, killed or timed out
//
// The interface lets tests stand in for the real commands.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "zel/result.h"

namespace platform::service {

struct CommandResult {
  // Standard output and standard error, interleaved as written.
  std::string output;
  // The exit status; -1 when the command did not start or did not exit normally.
  int exitCode = -1;
  // Set when the command could not be started ("fork/exec <path>: <reason>",
  // "exec: \"<name>\": executable file not found in $PATH"), exited with a
  // non-zero status ("exit status 3"), ended through a signal ("signal: killed")
  // or ran past its time-out ("command timed out after 5s", the command is killed).
  zel::Error error;
};

class ICommandRunner {
 public:
  virtual ~ICommandRunner() = default;
  // Runs argv[0] (looked up in PATH unless it holds a slash) with the other
  // elements as arguments, standard input empty, and waits for it.
  virtual CommandResult Run(const std::vector<std::string>& argv) = 0;
};

// A runner that starts real processes; each run is killed after `timeout`.
std::shared_ptr<ICommandRunner> NewProcessRunner(
    std::chrono::milliseconds timeout = std::chrono::minutes(2));

// One run without a runner object.
CommandResult RunCommand(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout = std::chrono::minutes(2));

}  // namespace platform::service
