// Running a PowerShell command line and reading its output.
//
//   platform::shell::PowerShell ps;                      // real processes
//   zel::Result<std::string> out = ps.Call("Get-NetSwitchTeam");
//   if (!out.ok()) log(out.error().Text());              // "<run error>: \n<output>"
//
// The program is the first of "pwsh", "powershell" and "powershell.exe"
// found on PATH, started as <program> -NoLogo -NoProfile -NonInteractive
// -Command <command text>, so the command text is one argument and no shell
// reads it. Where none is installed every call fails with
// kNoPowerShellText (and nothing runs).
//
// Tests pass a RecordingRunner and a fixed program name:
//   PowerShell ps(fake, "pwsh");   // fake->OnLastArg("Get-Date ...", Output("..."))
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/shell/shell.h"
#include "zel/result.h"

namespace platform::shell {

// The run error when no PowerShell is installed.
inline constexpr std::string_view kNoPowerShellText =
    "exec: powershell: no PowerShell is installed (none of pwsh, powershell, powershell.exe in "
    "$PATH)";

// The path of the first PowerShell program on PATH; empty when none is.
std::string FindPowerShell();

// The output bytes as UTF-8 text: kept as they are when they already are
// valid UTF-8 (PowerShell on Linux), else decoded from GB18030 (the Chinese
// code page of a Windows console); undecodable bytes become U+FFFD.
std::string DecodeOutput(std::string_view bytes);

// Trims white space (space, tab, CR, LF, VT, FF) at both ends.
std::string TrimSpace(std::string_view text);

class PowerShell {
 public:
  // `program` empty: looked up on PATH (once, at construction).
  explicit PowerShell(std::shared_ptr<ICommandRunner> runner = DefaultRunner(),
                      std::string program = "");

  // True when a PowerShell program was found or given.
  bool Available() const { return !program_.empty(); }
  const std::string& Program() const { return program_; }

  // The argv that runs `command`.
  Argv CommandArgv(const std::string& command) const;

  // Runs `command` and waits. Success: the combined standard output and
  // standard error, decoded (DecodeOutput) and trimmed. Failure (not
  // started, non-zero exit, killed, no PowerShell): the error text is the
  // run error, ": \n" and the decoded, trimmed output; the value is empty.
  // A command that prints an error and still exits with 0 succeeds.
  zel::Result<std::string> Call(const std::string& command) const;

 private:
  std::shared_ptr<ICommandRunner> runner_;
  std::string program_;
};

// Quotes `text` as a PowerShell single-quoted string literal ('it''s'), so
// that nothing in it is read as part of the command.
std::string QuotePowerShell(std::string_view text);

}  // namespace platform::shell
