// A stand-in for systemctl where no systemd runs: units are small files in
// $FAKE_SYSTEMCTL_DIR named like the unit ("Corvane.service"):
//
//   ExecStart=/path/prog -a -b        (split at blanks, no shell)
//   WorkingDirectory=/path
//   PathFirst=/path/bin               (put before PATH for the program)
//   HideTty=yes                       (an empty /sys/class/tty, as the tests do)
//
// "start" runs the program detached under a small keeper that writes the
// program's pid to <unit>.pid and, when it ends, its exit status to
// <unit>.status; "stop" sends SIGTERM; "show -p LoadState -p ActiveState"
// and "is-active" answer from the pid file. Every call is appended to
// <unit>.calls ("daemon-reload" to systemctl.calls; enable and disable
// only note the call). Output of the program goes to <unit>.stdout.txt/.stderr.txt.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string g_dir;

std::map<std::string, std::string> ReadUnit(const std::string& unit) {
  std::map<std::string, std::string> kv;
  std::ifstream in(g_dir + "/" + unit);
  if (!in) return kv;
  kv["Loaded"] = "yes";
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return kv;
}

pid_t PidOf(const std::string& unit) {
  std::ifstream in(g_dir + "/" + unit + ".pid");
  long pid = 0;
  in >> pid;
  return static_cast<pid_t>(pid);
}

bool Active(const std::string& unit) {
  const pid_t pid = PidOf(unit);
  if (pid <= 0) return false;
  // Copied through the stream buffer, which notes a failed read (the process
  // ended meanwhile) instead of throwing as an iterator does.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return false;
  const char state = text[close + 2];
  return state != 'Z' && state != 'X';
}

int Start(const std::string& unit) {
  auto kv = ReadUnit(unit);
  if (!kv.count("Loaded")) {
    std::fprintf(stderr, "Failed to start %s: Unit %s not found.\n", unit.c_str(), unit.c_str());
    return 5;
  }
  if (Active(unit)) return 0;
  std::vector<std::string> args;
  std::istringstream ss(kv["ExecStart"]);
  for (std::string a; ss >> a;) args.push_back(a);
  if (args.empty()) return 1;
  ::unlink((g_dir + "/" + unit + ".status").c_str());
  const pid_t keeper = ::fork();
  if (keeper < 0) return 1;
  if (keeper > 0) {
    // Returns once the keeper has written the pid file.
    for (int i = 0; i < 500 && PidOf(unit) <= 0; ++i) ::usleep(10000);
    return 0;
  }
  // Detached: the caller reads systemctl's output until every holder of it
  // has closed it.
  ::setsid();
  for (int fd = 0; fd < 3; ++fd) {
    const int n = ::open("/dev/null", O_RDWR);
    ::dup2(n, fd);
    if (n > 2) ::close(n);
  }
  for (int fd = 3; fd < 1024; ++fd) ::close(fd);
  ::unlink((g_dir + "/" + unit + ".pid").c_str());
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (kv["HideTty"] == "yes") {
      if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
        (void)::mount("tmpfs", "/sys/class/tty", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=16k,mode=755");
      }
    }
    if (!kv["PathFirst"].empty()) {
      const char* old = std::getenv("PATH");
      const std::string path = kv["PathFirst"] + ":" + (old ? old : "/usr/bin:/bin");
      ::setenv("PATH", path.c_str(), 1);
    }
    if (!kv["WorkingDirectory"].empty() && ::chdir(kv["WorkingDirectory"].c_str()) != 0) ::_exit(200);
    const std::string out = g_dir + "/" + unit + ".stdout.txt", err = g_dir + "/" + unit + ".stderr.txt";
    (void)!::freopen("/dev/null", "r", stdin);
    (void)!::freopen(out.c_str(), "a", stdout);
    (void)!::freopen(err.c_str(), "a", stderr);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(203);
  }
  {
    const std::string tmp = g_dir + "/" + unit + ".pid.tmp";
    std::ofstream(tmp) << pid << "\n";
    ::rename(tmp.c_str(), (g_dir + "/" + unit + ".pid").c_str());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::ofstream(g_dir + "/" + unit + ".status")
      << (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) << "\n";
  ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = std::getenv("FAKE_SYSTEMCTL_DIR");
  if (dir == nullptr) {
    std::fprintf(stderr, "FAKE_SYSTEMCTL_DIR is not set\n");
    return 1;
  }
  g_dir = dir;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string> plain;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-p") {
      ++i;
    } else if (args[i].rfind("--", 0) != 0) {
      plain.push_back(args[i]);
    }
  }
  if (!plain.empty() && plain[0] == "daemon-reload") {
    std::ofstream(g_dir + "/systemctl.calls", std::ios::app) << "daemon-reload\n";
    return 0;
  }
  if (plain.size() < 2) return 1;
  const std::string& cmd = plain[0];
  const std::string& unit = plain[1];
  {
    std::ofstream calls(g_dir + "/" + unit + ".calls", std::ios::app);
    for (auto& a : args) calls << a << ' ';
    calls << '\n';
  }
  if (cmd == "start") return Start(unit);
  if (cmd == "enable" || cmd == "disable") return 0;
  if (cmd == "stop") {
    const pid_t pid = PidOf(unit);
    if (pid > 0 && Active(unit)) ::kill(pid, SIGTERM);
    return 0;
  }
  if (cmd == "show") {
    const bool loaded = ReadUnit(unit).count("Loaded") > 0;
    std::printf("LoadState=%s\nActiveState=%s\n", loaded ? "loaded" : "not-found",
                loaded && Active(unit) ? "active" : "inactive");
    return 0;
  }
  if (cmd == "is-active") {
    const bool active = Active(unit);
    std::printf("%s\n", active ? "active" : "inactive");
    return active ? 0 : 3;
  }
  return 0;
}
