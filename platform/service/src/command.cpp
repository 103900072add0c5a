#include "platform/service/command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "zel/format.h"

extern char** environ;

namespace platform::service {
namespace {

std::string ErrnoText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && text.size() > 1 && text[1] >= 'a') {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

std::string DurationText(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return zel::Format("%ds", d.count() / 1000);
  return zel::Format("%dms", d.count());
}

class ProcessRunner : public ICommandRunner {
 public:
  explicit ProcessRunner(std::chrono::milliseconds timeout) : timeout_(timeout) {}
  CommandResult Run(const std::vector<std::string>& argv) override {
    return RunCommand(argv, timeout_);
  }

 private:
  std::chrono::milliseconds timeout_;
};

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

std::shared_ptr<ICommandRunner> NewProcessRunner(std::chrono::milliseconds timeout) {
  return std::make_shared<ProcessRunner>(timeout);
}

CommandResult RunCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  CommandResult result;
  if (argv.empty() || argv[0].empty()) {
    result.error = zel::Error("exec: no command");
    return result;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    result.error = zel::Error("pipe: " + ErrnoText(errno));
    return result;
  }

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&setup.actions, fds[1], 2);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    if (rc == ENOENT && argv[0].find('/') == std::string::npos) {
      result.error = zel::Errorf("exec: \"%s\": executable file not found in $PATH", argv[0]);
    } else {
      result.error = zel::Errorf("fork/exec %s: %s", argv[0], ErrnoText(rc));
    }
    return result;
  }

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool timedOut = false;
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    int n = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;
    ssize_t got = read(fds[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.output.append(buf, static_cast<size_t>(got));
  }
  close(fds[0]);
  if (timedOut) kill(pid, SIGKILL);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) {
    result.error = zel::Errorf("command timed out after %s", DurationText(timeout));
  } else if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
    if (result.exitCode != 0) result.error = zel::Errorf("exit status %d", result.exitCode);
  } else if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    const char* name = sig == SIGKILL ? "killed" : strsignal(sig);
    result.error = zel::Errorf("signal: %s", name ? name : "unknown");
  }
  return result;
}

}  // namespace platform::service
