// Process signals delivered to every interested waiter.
//
// Several parts of a program wait for the same termination signals (the
// service host and the start-up sequence both do). A handler installed with
// sigaction is process-wide and the last one installed wins, so every waiter
// goes through this one hub instead: each subscription receives every signal
// of its set that arrives while it exists.
//
//   platform::service::SignalSubscription sub({SIGTERM, SIGINT, SIGHUP, SIGQUIT});
//   int sig = sub.Wait();                          // blocks until one arrives
//   std::optional<int> s = sub.WaitFor(100ms);     // or gives up
//
// SIGKILL and SIGSTOP cannot be caught and are left out silently. When the last
// subscription of a signal ends, the signal's former disposition comes back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::service {

class SignalSubscription {
 public:
  // `capacity` signals are kept until waited for; further ones are dropped.
  explicit SignalSubscription(std::initializer_list<int> signals, size_t capacity = 1);
  explicit SignalSubscription(std::vector<int> signals, size_t capacity = 1);
  ~SignalSubscription();
  SignalSubscription(const SignalSubscription&) = delete;
  SignalSubscription& operator=(const SignalSubscription&) = delete;

  // The next signal received.
  int Wait();
  // The next signal received within `timeout`, or nothing.
  std::optional<int> WaitFor(std::chrono::milliseconds timeout);
  // The signals this subscription receives.
  const std::vector<int>& Signals() const { return signals_; }

  // Called by the hub.
  void Deliver(int sig);

 private:
  std::vector<int> signals_;
  size_t capacity_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<int> pending_;
};

}  // namespace platform::service
