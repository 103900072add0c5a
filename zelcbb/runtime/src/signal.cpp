// The signal hub: the async-signal handler only writes the signal number to a
// self-pipe; one dispatcher thread reads it and hands it to every
// subscription of that signal.
#include "zel/signal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <thread>

namespace zel {
namespace {

int g_pipe[2] = {-1, -1};

// The disposition each signal had before the hub's, called after the hub's
// own work so that installing the hub does not silence an earlier handler.
struct sigaction g_previous[NSIG];
// Set while a thread runs the handler: a handler installed after the hub that
// chains back to it cannot make the two call each other forever.
thread_local bool t_inHandler = false;

bool IsOurs(const struct sigaction& sa);

extern "C" void OnSignal(int sig, siginfo_t* info, void* ctx) {
  if (t_inHandler) return;
  t_inHandler = true;
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(sig);
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &b, 1);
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

std::vector<int> Catchable(std::vector<int> signals) {
  signals.erase(
      std::remove_if(signals.begin(), signals.end(),
                     [](int s) { return s == SIGKILL || s == SIGSTOP || s <= 0 || s >= NSIG; }),
      signals.end());
  std::sort(signals.begin(), signals.end());
  signals.erase(std::unique(signals.begin(), signals.end()), signals.end());
  return signals;
}

}  // namespace

class SignalHub {
 public:
  static SignalHub& Get() {
    static SignalHub* hub = new SignalHub();  // lives for the process: signals may come at exit
    return *hub;
  }

  void Add(SignalSubscription* sub) {
    std::lock_guard lock(mu_);
    subs_.push_back(sub);
    const bool started = StartLocked();  // without a pipe the signals keep their dispositions
    for (int sig : sub->Signals()) {
      ++counts_[sig];
      if (started) Install(sig);
    }
  }

  void Remove(SignalSubscription* sub) {
    std::lock_guard lock(mu_);
    subs_.erase(std::remove(subs_.begin(), subs_.end(), sub), subs_.end());
    for (int sig : sub->Signals()) {
      auto it = counts_.find(sig);
      if (it == counts_.end() || --it->second > 0) continue;
      counts_.erase(it);
      // A handler installed after ours stays; it may still chain to ours,
      // which then only passes the signal on.
      struct sigaction cur {};
      if (::sigaction(sig, nullptr, &cur) == 0 && IsOurs(cur)) {
        ::sigaction(sig, &g_previous[sig], nullptr);
      }
    }
  }

 private:
  static void Install(int sig) {
    struct sigaction sa {};
    sa.sa_sigaction = &OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_SIGINFO;
    struct sigaction prev {};
    if (::sigaction(sig, nullptr, &prev) != 0 || IsOurs(prev)) return;
    g_previous[sig] = prev;
    ::sigaction(sig, &sa, nullptr);
  }

  bool StartLocked() {
    if (g_pipe[0] >= 0) return true;
    if (::pipe2(g_pipe, O_CLOEXEC) != 0) return false;
    ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);  // a full pipe drops, never blocks the handler
    std::thread([this] { Loop(); }).detach();
    return true;
  }

  void Loop() {
    for (;;) {
      unsigned char b = 0;
      const ssize_t n = ::read(g_pipe[0], &b, 1);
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

SignalSubscription::SignalSubscription(std::initializer_list<int> signals, size_t capacity)
    : SignalSubscription(std::vector<int>(signals), capacity) {}

SignalSubscription::SignalSubscription(std::vector<int> signals, size_t capacity)
    : signals_(Catchable(std::move(signals))), capacity_(std::max<size_t>(capacity, 1)) {
  SignalHub::Get().Add(this);
}

SignalSubscription::~SignalSubscription() { SignalHub::Get().Remove(this); }

void SignalSubscription::Deliver(int sig) {
  if (std::find(signals_.begin(), signals_.end(), sig) == signals_.end()) return;
  {
    std::lock_guard lock(mu_);
    if (pending_.size() >= capacity_) return;
    pending_.push_back(sig);
  }
  cv_.notify_all();
}

int SignalSubscription::PopLocked() {
  const int sig = pending_.front();
  pending_.pop_front();
  return sig;
}

int SignalSubscription::Wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return !pending_.empty(); });
  return PopLocked();
}

std::optional<int> SignalSubscription::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  if (!cv_.wait_for(lock, timeout, [this] { return !pending_.empty(); })) return std::nullopt;
  return PopLocked();
}

// Signals arriving in a burst are all kept, in order.
SignalWaiter::SignalWaiter() : sub_({SIGHUP, SIGINT, SIGQUIT, SIGTERM}, 64) {}

int WaitForTerminationSignal() { return SignalWaiter().Wait(); }

}  // namespace zel
