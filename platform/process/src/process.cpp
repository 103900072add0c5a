#include "platform/process/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <algorithm>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace platform::process {
namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::map<std::string, std::string> ReadKeyValues(const std::string& path) {
  std::map<std::string, std::string> kv;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos || line.empty() || line[0] == '#') continue;
    kv[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return kv;
}

std::optional<std::string> FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream ss(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (dir.empty()) continue;
    const std::string full = dir + "/" + name;
    if (::access(full.c_str(), X_OK) == 0) return full;
  }
  return std::nullopt;
}

// In the child before execve: nothing of the daemon above standard error
// reaches the program (its log files, its sockets, whatever a library opened
// without close-on-exec). Every descriptor from 3 up is marked close-on-exec,
// so `errorPipe` still reports a failed execve; without that flag (kernels
// before 5.11) all but `errorPipe`, which is close-on-exec already, are
// closed now. Only system calls: the child of a threaded process.
void KeepOnlyStandardDescriptors(int errorPipe) {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  const auto pipe = static_cast<unsigned>(errorPipe);
  if (pipe > 3) (void)::close_range(3, pipe - 1, 0);
  if (::close_range(pipe + 1, ~0U, 0) == 0) return;
  // Before 5.9 there is no close_range at all.
  for (int fd = 3; fd < 65536; ++fd) {
    if (fd != errorPipe) (void)::close(fd);
  }
}

class Fixed final : public ISessionProvider {
 public:
  explicit Fixed(Session s) : s_(std::move(s)) {}
  zel::Result<Session> ActiveSession() override { return s_; }

 private:
  Session s_;
};

class Logind final : public ISessionProvider {
 public:
  explicit Logind(LogindOptions o) : o_(std::move(o)) {}

  zel::Result<Session> ActiveSession() override {
    if (DIR* d = ::opendir(o_.sessionsDir.c_str())) {
      std::optional<Session> found;
      while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        auto kv = ReadKeyValues(o_.sessionsDir + "/" + e->d_name);
        if (kv["ACTIVE"] != "1" || kv["SEAT"] != "seat0" || kv["USER"].empty()) continue;
        auto s = SessionOfUser(kv["USER"]);
        if (!s.ok()) continue;
        if (!kv["DISPLAY"].empty()) s->display = kv["DISPLAY"];
        found = WithSessionFiles(*s, static_cast<uint32_t>(std::strtoul(kv["LEADER"].c_str(), nullptr, 10)));
        break;
      }
      ::closedir(d);
      if (found) return *found;
    }
    if (o_.fallbackUser.empty()) return zel::Error("get current user session token: no active session on seat0");
    auto s = SessionOfUser(o_.fallbackUser);
    if (!s.ok()) return s.error();
    s->display = o_.fallbackDisplay;
    return WithSessionFiles(*s, 0);
  }

 private:
  // The runtime directory below the configured root, and the session's own
  // cookie file.
  Session WithSessionFiles(Session s, uint32_t leader) const {
    const std::string runtime = o_.runtimeDirRoot + "/" + std::to_string(s.uid);
    s.xdgRuntimeDir = Exists(runtime) ? runtime : "";
    s.xauthority = SessionXauthority(s, leader, o_.procDir);
    return s;
  }

  LogindOptions o_;
};

// The fields of /proc/<pid>/stat after the command name: state, ppid, and
// (field 22) the start time.
struct Stat {
  char state = '?';
  uint32_t ppid = 0;
  uint64_t startTime = 0;
};

// The whole of a small file of /proc; empty when it cannot be read. The
// stat file of a process that ends meanwhile fails its read (ESRCH): a
// stream's iterator would throw there, and the daemon's tasks that list the
// processes would end with the exception.
std::string ReadProcFile(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[1024];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      text.clear();
      break;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

std::optional<Stat> ReadStat(const std::string& procDir, uint32_t pid) {
  const std::string text = ReadProcFile(procDir + "/" + std::to_string(pid) + "/stat");
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(close + 1));
  Stat st;
  std::string field;
  rest >> st.state >> st.ppid;
  for (int i = 5; i <= 21 && rest; ++i) rest >> field;  // fields 5..21
  rest >> st.startTime;
  if (!rest) return std::nullopt;
  return st;
}

std::string ExeName(const std::string& procDir, const std::string& pid) {
  char buf[4096];
  const std::string link = procDir + "/" + pid + "/exe";
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
  std::string name;
  if (n > 0) {
    name.assign(buf, static_cast<size_t>(n));
    // A replaced executable reads "/path/name (deleted)".
    constexpr std::string_view kDeleted = " (deleted)";
    if (name.size() > kDeleted.size() && name.ends_with(kDeleted)) name.resize(name.size() - kDeleted.size());
    const auto slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    return name;
  }
  // Kernel threads and processes of other users whose exe cannot be read:
  // the command name (cut at 15 characters by the kernel).
  std::ifstream in(procDir + "/" + pid + "/comm");
  std::getline(in, name);
  return name;
}

class System final : public IProcesses {
 public:
  System(std::shared_ptr<ISessionProvider> sessions, SystemProcessOptions o)
      : sessions_(std::move(sessions)), o_(std::move(o)) {}

  zel::Result<Started> StartProcessAsCurrentUser(const StartRequest& req) override {
    auto session = sessions_->ActiveSession();
    if (!session.ok()) return session.error();
    if (::geteuid() != 0 && session->uid != ::geteuid()) {
      return zel::Errorf("create process as user: cannot start a program for %s without root", session->user);
    }
    std::vector<std::string> args = SplitCommandLine(req.cmdLine);
    if (args.empty()) args.push_back(req.appPath);
    std::string program = req.appPath;
    const std::vector<std::string> env = UserEnvironment(*session);
    if (o_.transientScope && !session->xdgRuntimeDir.empty() && Exists(session->xdgRuntimeDir + "/systemd/private") &&
        Exists(session->xdgRuntimeDir + "/bus")) {
      if (auto run = FindOnPath("systemd-run")) {
        std::vector<std::string> wrapped = {*run, "--user", "--scope", "--quiet", "--collect", "--", req.appPath};
        wrapped.insert(wrapped.end(), args.begin() + 1, args.end());
        args = std::move(wrapped);
        program = *run;
      }
    }
    auto pid = Spawn(*session, program, args, env, req.workDir);
    if (!pid.ok()) return zel::Errorf("create process as user: %s", pid.error());
    Started out{*pid, {}};
    if (req.showTop > 0) {
      zel::Error err = o_.activateCalibration ? o_.activateCalibration(*session)
                                              : zel::Error("sticky process not found, err is no display helper\n");
      if (err) out.stickyError = zel::Errorf("stickyProcess process err: %s", err);
    }
    return out;
  }

  zel::Result<std::vector<ProcessInfo>> GetProcesses() override { return ReadProcesses(o_.procDir); }

  bool CheckProcessIsExist(uint32_t pid) override {
    if (pid == 0) return true;
    auto st = ReadStat(o_.procDir, pid);
    return st && st->state != 'Z' && st->state != 'X';
  }

  std::optional<uint64_t> StartTime(uint32_t pid) override {
    auto st = ReadStat(o_.procDir, pid);
    if (!st) return std::nullopt;
    return st->startTime;
  }

  std::vector<ProcessInfo> GetProcessByName(const std::string& name) override {
    std::vector<ProcessInfo> out;
    auto all = GetProcesses();
    if (!all.ok()) return out;
    for (auto& p : *all) {
      if (p.ProcessID != 0 && p.Name == name) out.push_back(p);
    }
    return out;
  }

  zel::Error StopProcessById(uint32_t pid) override {
    // A zombie waiting for its reaper has finished already.
    if (pid == 0 || !CheckProcessIsExist(pid) || ::kill(static_cast<pid_t>(pid), SIGKILL) != 0) {
      if (pid == 0 || !CheckProcessIsExist(pid) || errno == ESRCH) return zel::Error("os: process already finished");
      return zel::Error(std::string("kill: ") + std::strerror(errno));
    }
    return {};
  }

 private:
  zel::Result<int64_t> Spawn(const Session& s, const std::string& program, const std::vector<std::string>& args,
                             const std::vector<std::string>& env, const std::string& workDir) {
    // Everything the child needs is built before fork: after it only
    // async-signal-safe calls are made.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::vector<gid_t> groups(64);
    int ngroups = static_cast<int>(groups.size());
    if (::getgrouplist(s.user.c_str(), s.gid, groups.data(), &ngroups) < 0) {
      groups.resize(static_cast<size_t>(ngroups));
      if (::getgrouplist(s.user.c_str(), s.gid, groups.data(), &ngroups) < 0) ngroups = 0;
    }
    groups.resize(static_cast<size_t>(std::max(ngroups, 0)));
    const bool root = ::geteuid() == 0;

    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0) return zel::Error(std::string("pipe: ") + std::strerror(errno));
    const pid_t pid = ::fork();
    if (pid < 0) {
      const int e = errno;
      ::close(pipefd[0]);
      ::close(pipefd[1]);
      return zel::Error(std::string("fork: ") + std::strerror(e));
    }
    if (pid == 0) {
      ::close(pipefd[0]);
      auto fail = [&](const char* step) {
        const int e = errno;
        char msg[256];
        const int n = std::snprintf(msg, sizeof msg, "%s: %s", step, std::strerror(e));
        if (n > 0) (void)!::write(pipefd[1], msg, static_cast<size_t>(std::min(n, 255)));
        ::_exit(127);
      };
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
      if (::setsid() < 0) fail("setsid");
      const int devnull = ::open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        ::dup2(devnull, 0);
        if (devnull > 2) ::close(devnull);
      }
      if (root) {
        if (::setgroups(groups.size(), groups.data()) != 0) fail("setgroups");
        if (::setgid(s.gid) != 0) fail("setgid");
        if (::setuid(s.uid) != 0) fail("setuid");
      }
      if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) fail("chdir");
      KeepOnlyStandardDescriptors(pipefd[1]);
      ::execve(program.c_str(), argv.data(), envp.data());
      fail("execve");
    }
    ::close(pipefd[1]);
    char buf[256];
    ssize_t n;
    do {
      n = ::read(pipefd[0], buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    ::close(pipefd[0]);
    if (n > 0) {
      ::waitpid(pid, nullptr, 0);
      return zel::Error(std::string(buf, static_cast<size_t>(n)));
    }
    // Reaped as soon as it ends, so an ended program leaves the process list.
    std::thread([pid] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return static_cast<int64_t>(pid);
  }

  std::shared_ptr<ISessionProvider> sessions_;
  SystemProcessOptions o_;
};

}  // namespace

std::shared_ptr<ISessionProvider> NewLogindSessions(LogindOptions options) {
  return std::make_shared<Logind>(std::move(options));
}

std::shared_ptr<ISessionProvider> FixedSession(Session session) { return std::make_shared<Fixed>(std::move(session)); }

zel::Result<Session> SessionOfUser(const std::string& user) {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwnam_r(user.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) {
    return zel::Errorf("unknown user %s", user);
  }
  Session s;
  s.user = user;
  s.uid = pw.pw_uid;
  s.gid = pw.pw_gid;
  s.home = pw.pw_dir != nullptr ? pw.pw_dir : "/";
  s.shell = pw.pw_shell != nullptr ? pw.pw_shell : "/bin/sh";
  s.display = ":0";
  const std::string runtime = "/run/user/" + std::to_string(s.uid);
  if (Exists(runtime)) s.xdgRuntimeDir = runtime;
  s.xauthority = SessionXauthority(s, 0);
  return s;
}

std::string SessionXauthority(const Session& s, uint32_t leader, const std::string& procDir) {
  auto owned = [&](const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == s.uid;
  };
  if (leader != 0) {
    std::ifstream in(procDir + "/" + std::to_string(leader) + "/environ", std::ios::binary);
    for (std::string var; std::getline(in, var, '\0');) {
      if (var.starts_with("XAUTHORITY=") && owned(var.substr(11))) return var.substr(11);
    }
  }
  if (!s.xdgRuntimeDir.empty()) {
    if (owned(s.xdgRuntimeDir + "/gdm/Xauthority")) return s.xdgRuntimeDir + "/gdm/Xauthority";
    std::string newest;
    struct timespec newestTime {};
    if (DIR* d = ::opendir(s.xdgRuntimeDir.c_str())) {
      while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (!name.starts_with("xauth_") && !name.starts_with(".mutter-Xwaylandauth.")) continue;
        const std::string path = s.xdgRuntimeDir + "/" + name;
        struct stat st {};
        if (!owned(path) || ::stat(path.c_str(), &st) != 0) continue;
        if (newest.empty() || st.st_mtim.tv_sec > newestTime.tv_sec ||
            (st.st_mtim.tv_sec == newestTime.tv_sec && st.st_mtim.tv_nsec > newestTime.tv_nsec)) {
          newest = path;
          newestTime = st.st_mtim;
        }
      }
      ::closedir(d);
    }
    if (!newest.empty()) return newest;
  }
  const std::string home = s.home + "/.Xauthority";
  return owned(home) ? home : "";
}

std::vector<std::string> SplitCommandLine(const std::string& cmdLine) {
  std::vector<std::string> out;
  std::string cur;
  bool inArg = false, quoted = false;
  for (size_t i = 0; i < cmdLine.size(); ++i) {
    const char c = cmdLine[i];
    if (c == '\\' && i + 1 < cmdLine.size() && cmdLine[i + 1] == '"') {
      cur += '"';
      inArg = true;
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
      inArg = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArg) out.push_back(std::move(cur));
      cur.clear();
      inArg = false;
    } else {
      cur += c;
      inArg = true;
    }
  }
  if (inArg) out.push_back(std::move(cur));
  return out;
}

std::vector<std::string> UserEnvironment(const Session& s) {
  std::vector<std::string> env = {"HOME=" + s.home,   "USER=" + s.user,
                                  "LOGNAME=" + s.user, "SHELL=" + s.shell,
                                  "PATH=/usr/local/bin:/usr/bin:/bin"};
  if (const char* lang = std::getenv("LANG")) env.push_back(std::string("LANG=") + lang);
  if (!s.display.empty()) env.push_back("DISPLAY=" + s.display);
  if (!s.xauthority.empty()) env.push_back("XAUTHORITY=" + s.xauthority);
  if (!s.xdgRuntimeDir.empty()) {
    env.push_back("XDG_RUNTIME_DIR=" + s.xdgRuntimeDir);
    if (Exists(s.xdgRuntimeDir + "/bus")) env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + s.xdgRuntimeDir + "/bus");
  }
  return env;
}

zel::Result<std::vector<ProcessInfo>> ReadProcesses(const std::string& procDir) {
  DIR* d = ::opendir(procDir.c_str());
  if (d == nullptr) return zel::Errorf("open %s: %s", procDir, std::strerror(errno));
  std::vector<ProcessInfo> out;
  out.push_back({"[System Process]", 0, 0});
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    const unsigned long pid = std::strtoul(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || pid == 0) continue;
    auto st = ReadStat(procDir, static_cast<uint32_t>(pid));
    if (!st || st->state == 'Z' || st->state == 'X') continue;
    out.push_back({ExeName(procDir, e->d_name), static_cast<uint32_t>(pid), st->ppid});
  }
  ::closedir(d);
  return out;
}

std::shared_ptr<IProcesses> NewSystemProcesses(std::shared_ptr<ISessionProvider> sessions,
                                               SystemProcessOptions options) {
  return std::make_shared<System>(std::move(sessions), std::move(options));
}

}  // namespace platform::process
