// Programs of the console's desktop session: who sits at the console, starting
// a program as that user, the process list, and killing by id.
//
//   auto sessions = platform::process::NewLogindSessions({.fallbackUser = "trellum"});
//   auto procs = platform::process::NewSystemProcesses(sessions);
//   platform::process::StartRequest req{.appPath = "/opt/tessil/tessil",
//                                       .cmdLine = "/opt/tessil/tessil -full",
//                                       .workDir = "/opt/tessil"};
//   zel::Result<int64_t> pid = procs->StartProcessAsCurrentUser(req);
//   bool alive = procs->CheckProcessIsExist(static_cast<uint32_t>(*pid));
//   procs->StopProcessById(static_cast<uint32_t>(*pid));     // SIGKILL
//
// A program is started with fork, setsid, the user's ids and groups, an
// environment built for that user (never the daemon's), chdir and execve of
// appPath with the arguments split from the command line (no shell). Of the
// daemon's descriptors the program gets standard output and error only
// (standard input is /dev/null); nothing above 2 is passed on. Where
// the user's own service manager runs, the program is placed in a transient
// scope of it ("systemd-run --user --scope", which keeps the process id);
// else it is a plain child. Children are reaped, so an ended program is gone
// from the process list at once.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zel/format.h"
#include "zel/result.h"

namespace platform::process {

struct ProcessInfo {
  std::string Name;          // executable file name (basename of /proc/<pid>/exe)
  uint32_t ProcessID = 0;
  uint32_t ParentProcessID = 0;
  bool operator==(const ProcessInfo&) const = default;
};

// The user at the console and what a program of the desktop needs of them.
struct Session {
  std::string user;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string home;
  std::string shell;
  std::string display;        // DISPLAY, e.g. ":0"
  std::string xauthority;     // XAUTHORITY, empty when none
  std::string xdgRuntimeDir;  // XDG_RUNTIME_DIR, e.g. "/run/user/1000"
  bool operator==(const Session&) const = default;
};

class ISessionProvider {
 public:
  virtual ~ISessionProvider() = default;
  virtual zel::Result<Session> ActiveSession() = 0;
};

struct LogindOptions {
  // Where logind keeps its session files.
  std::string sessionsDir = "/run/systemd/sessions";
  // The users' runtime directories (<root>/<uid>) and the process list.
  std::string runtimeDirRoot = "/run/user";
  std::string procDir = "/proc";
  // The user taken when no session is active on seat0 (empty: none, the
  // start fails).
  std::string fallbackUser;
  std::string fallbackDisplay = ":0";
};

// The active session of seat0 from logind's session files (user, DISPLAY, the
// runtime directory, XAUTHORITY by SessionXauthority with the session's
// LEADER). Without one, the configured fallback user (XAUTHORITY the same
// way, without a leader). Errors: "get current user session token: no active
// session on seat0" (no fallback), "unknown user <name>".
std::shared_ptr<ISessionProvider> NewLogindSessions(LogindOptions options = {});

// The X cookie file of the session of `s` (its runtime directory and home
// set): the XAUTHORITY in the environment of the session's leader process
// (`leader`, 0 for none, read from `procDir`), else the display manager's
// file in the runtime directory (GDM's gdm/Xauthority, then the newest of
// SDDM's xauth_* and Xwayland's .mutter-Xwaylandauth.*), else ~/.Xauthority.
// Only a regular file owned by the session's user counts; empty when there
// is none.
std::string SessionXauthority(const Session& s, uint32_t leader, const std::string& procDir = "/proc");

// A fixed session (tests, or a console with one configured user).
std::shared_ptr<ISessionProvider> FixedSession(Session session);
// The session of a user from the password database, display ":0".
zel::Result<Session> SessionOfUser(const std::string& user);

// Splits a command line into arguments: blanks separate, double quotes group
// (a quote inside is written \"), a backslash elsewhere is kept as is.
std::vector<std::string> SplitCommandLine(const std::string& cmdLine);

// The environment of a program started for `s`: HOME, USER, LOGNAME, SHELL,
// PATH, LANG (from the daemon when set), DISPLAY, XAUTHORITY, XDG_RUNTIME_DIR
// and the user's bus address when its socket exists.
std::vector<std::string> UserEnvironment(const Session& s);

struct StartRequest {
  std::string appPath;
  std::string cmdLine;   // empty: the program path alone
  std::string workDir;   // empty: the daemon's own working directory
  int64_t showWindow = 0;  // no meaning on this desktop
  int64_t showTop = 0;     // > 0: the calibration window is brought to front
  bool runas = false;      // never raises rights: the session user's own ids
};

class IProcesses {
 public:
  virtual ~IProcesses() = default;
  // The new process's id. A failed calibration-window step still returns the
  // id together with the error "stickyProcess process err: <text>" (the
  // program runs).
  struct Started {
    int64_t pid = 0;
    zel::Error stickyError;
  };
  virtual zel::Result<Started> StartProcessAsCurrentUser(const StartRequest& request) = 0;
  // Every process, with pid 0 (the idle entry) first.
  virtual zel::Result<std::vector<ProcessInfo>> GetProcesses() = 0;
  // Whether the pid is in the list and not a zombie.
  virtual bool CheckProcessIsExist(uint32_t pid) = 0;
  // The process's start time (clock ticks since boot), to tell a reused pid
  // from the process first seen; nullopt when there is no such process.
  virtual std::optional<uint64_t> StartTime(uint32_t pid) = 0;
  // Entries whose Name equals `name` exactly (case matters).
  virtual std::vector<ProcessInfo> GetProcessByName(const std::string& name) = 0;
  // SIGKILL; "os: process already finished" when it is gone.
  virtual zel::Error StopProcessById(uint32_t pid) = 0;
};

struct SystemProcessOptions {
  std::string procDir = "/proc";
  // Use the user's service manager for a transient scope when it runs.
  bool transientScope = true;
  // Brings the calibration window of the session's display to the front;
  // null: the Top step fails with "sticky process not found".
  std::function<zel::Error(const Session&)> activateCalibration;
};

std::shared_ptr<IProcesses> NewSystemProcesses(std::shared_ptr<ISessionProvider> sessions,
                                               SystemProcessOptions options = {});

// The process list of `procDir` (tests point it at a fixture tree).
zel::Result<std::vector<ProcessInfo>> ReadProcesses(const std::string& procDir);

}  // namespace platform::process
