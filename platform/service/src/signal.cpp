#include "platform/service/signal.h"

#include <fcntl.h>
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

extern "C" void OnSignal(int sig) {
  int saved = errno;
  unsigned char b = static_cast<unsigned char>(sig);
  [[maybe_unused]] ssize_t n = write(g_pipe[1], &b, 1);
  errno = saved;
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
      auto& slot = installed_[sig];
      if (slot.count++ == 0) {
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(sig, &sa, &slot.previous);
      }
    }
  }

  void Remove(SignalSubscription* sub) {
    std::lock_guard lock(mu_);
    subs_.erase(std::remove(subs_.begin(), subs_.end(), sub), subs_.end());
    for (int sig : sub->Signals()) {
      auto it = installed_.find(sig);
      if (it != installed_.end() && --it->second.count == 0) {
        sigaction(sig, &it->second.previous, nullptr);
        installed_.erase(it);
      }
    }
  }

 private:
  struct Installed {
    int count = 0;
    struct sigaction previous {};
  };

  void StartLocked() {
    if (g_pipe[0] >= 0) return;
    if (pipe2(g_pipe, O_CLOEXEC) != 0) return;
    fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    std::thread([this] { Loop(); }).detach();
  }

  void Loop() {
    for (;;) {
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
  std::map<int, Installed> installed_;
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
