// Termination signals through a self-pipe: the handler only writes the
// signal number, the waiting thread reads it.
#include "zel/signal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace zel {
namespace {

constexpr int kSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

int pipeFds[2] = {-1, -1};
std::mutex mu;
int users = 0;
struct sigaction previous[4];

void OnSignal(int sig) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(sig);
  [[maybe_unused]] ssize_t n = ::write(pipeFds[1], &byte, 1);
  errno = saved;
}

std::optional<int> ReadSignal(int timeoutMs) {
  pollfd p{pipeFds[0], POLLIN, 0};
  for (;;) {
    const int r = ::poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    unsigned char byte = 0;
    const ssize_t n = ::read(pipeFds[0], &byte, 1);
    if (n == 1) return static_cast<int>(byte);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return std::nullopt;
  }
}

}  // namespace

SignalWaiter::SignalWaiter() {
  std::lock_guard lock(mu);
  if (users++ > 0) return;
  if (pipeFds[0] < 0) {
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  }
  struct sigaction sa {};
  sa.sa_handler = &OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int i = 0; i < 4; ++i) ::sigaction(kSignals[i], &sa, &previous[i]);
}

SignalWaiter::~SignalWaiter() {
  std::lock_guard lock(mu);
  if (--users > 0) return;
  for (int i = 0; i < 4; ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
}

int SignalWaiter::Wait() {
  for (;;) {
    if (auto sig = ReadSignal(-1)) return *sig;
  }
}

std::optional<int> SignalWaiter::Wait(std::chrono::milliseconds timeout) {
  return ReadSignal(static_cast<int>(timeout.count()));
}

int WaitForTerminationSignal() { return SignalWaiter().Wait(); }

}  // namespace zel
