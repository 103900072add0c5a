#include "platform/service/signal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <thread>

namespace platform::service {
namespace {

// The self-pipe: the async-signal handler writes the signal number, one
// dispatcher thread reads it and hands it to the subscriptions.
int g_pipe[2] = {-1, -1};

// The disposition each signal had before ours. Other code may install its own
// handler after us (the last sigaction wins); the dispatcher notices that,
// puts ours back in front and keeps theirs as the one to chain to, so every
// waiter of the process still gets the signal.
struct sigaction g_previous[NSIG];
thread_local bool t_inHandler = false;

bool IsOurs(const struct sigaction& sa);

extern "C" void OnSignal(int sig, siginfo_t* info, void* ctx) {
  if (t_inHandler) return;  // a chain that leads back to us
  t_inHandler = true;
  int saved = errno;
  unsigned char b = static_cast<unsigned char>(sig);
  [[maybe_unused]] ssize_t n = write(g_pipe[1], &b, 1);
  const struct sigaction& prev = g_previous[sig];
  if (prev.sa_flags & SA_SIGINFO) {
    if (prev.sa_sigaction != nullptr && !IsOurs(prev)) prev.sa_sigaction(sig, info, ctx);
  } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN &&
             prev.sa_handler != nullptr) {
    prev.sa_handler(sig);
  }
  errno = saved;
  t_inHandler = false;
}

bool IsOurs(const struct sigaction& sa) {
  return (sa.sa_flags & SA_SIGINFO) && sa.sa_sigaction == &OnSignal;
}

void InstallOurs(int sig) {
  struct sigaction sa {};
  sa.sa_sigaction = &OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART | SA_SIGINFO;
  struct sigaction prev {};
  sigaction(sig, &sa, &prev);
  if (!IsOurs(prev)) g_previous[sig] = prev;
}

class Hub {
 public:
  static Hub& Get() {
    static Hub* hub = new Hub();  // lives for the process: the handler may fire at exit
    return *hub;
  }

  void Add(SignalSubscription* sub) {
    std::lock_guard lock(mu_);
    StartLocked();
    subs_.push_back(sub);
    for (int sig : sub->Signals()) {
      if (counts_[sig]++ == 0) InstallOurs(sig);
    }
  }

  void Remove(SignalSubscription* sub) {
    std::lock_guard lock(mu_);
    subs_.erase(std::remove(subs_.begin(), subs_.end(), sub), subs_.end());
    for (int sig : sub->Signals()) {
      auto it = counts_.find(sig);
      if (it != counts_.end() && --it->second == 0) {
        sigaction(sig, &g_previous[sig], nullptr);
        counts_.erase(it);
      }
    }
  }

 private:
  void StartLocked() {
    if (g_pipe[0] >= 0) return;
    if (pipe2(g_pipe, O_CLOEXEC) != 0) return;
    fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    std::thread([this] { Loop(); }).detach();
  }

  // Puts our handler back in front of one installed after it.
  void ReassertLocked() {
    for (const auto& [sig, count] : counts_) {
      struct sigaction cur {};
      if (sigaction(sig, nullptr, &cur) == 0 && !IsOurs(cur)) InstallOurs(sig);
    }
  }

  void Loop() {
    for (;;) {
      pollfd p{g_pipe[0], POLLIN, 0};
      int r = poll(&p, 1, 100);
      if (r < 0 && errno != EINTR) return;
      if (r <= 0) {
        std::lock_guard lock(mu_);
        ReassertLocked();
        continue;
      }
      unsigned char b = 0;
      ssize_t n = read(g_pipe[0], &b, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      std::lock_guard lock(mu_);
      for (SignalSubscription* sub : subs_) sub->Deliver(b);
    }
  }

  std::mutex mu_;
  std::vector<SignalSubscription*> subs_;
  std::map<int, int> counts_;
};

std::vector<int> Catchable(std::vector<int> signals) {
  signals.erase(std::remove_if(signals.begin(), signals.end(),
                               [](int s) { return s == SIGKILL || s == SIGSTOP || s <= 0; }),
                signals.end());
  std::sort(signals.begin(), signals.end());
  signals.erase(std::unique(signals.begin(), signals.end()), signals.end());
  return signals;
}

}  // namespace

SignalSubscription::SignalSubscription(std::initializer_list<int> signals, size_t capacity)
    : SignalSubscription(std::vector<int>(signals), capacity) {}

SignalSubscription::SignalSubscription(std::vector<int> signals, size_t capacity)
    : signals_(Catchable(std::move(signals))), capacity_(std::max<size_t>(capacity, 1)) {
  Hub::Get().Add(this);
}

SignalSubscription::~SignalSubscription() { Hub::Get().Remove(this); }

void SignalSubscription::Deliver(int sig) {
  if (std::find(signals_.begin(), signals_.end(), sig) == signals_.end()) return;
  {
    std::lock_guard lock(mu_);
    if (pending_.size() >= capacity_) return;
    pending_.push_back(sig);
  }
  cv_.notify_all();
}

int SignalSubscription::Wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return !pending_.empty(); });
  int sig = pending_.front();
  pending_.pop_front();
  return sig;
}

std::optional<int> SignalSubscription::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  if (!cv_.wait_for(lock, timeout, [this] { return !pending_.empty(); })) return std::nullopt;
  int sig = pending_.front();
  pending_.pop_front();
  return sig;
}

}  // namespace platform::service
