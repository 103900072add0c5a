// Process signals delivered to every interested waiter.
//
// A handler installed with sigaction is process-wide and the last one
// installed wins, so every part of a program that waits for signals (the
// service host, the start-up sequence, a program's main thread) goes through
// this one hub: each subscription receives every signal of its set that
// arrives while it exists.
//
//   zel::SignalSubscription sub({SIGTERM, SIGINT});
//   int sig = sub.Wait();                          // blocks until one arrives
//   std::optional<int> s = sub.WaitFor(100ms);     // or gives up
//
// Waiting for a termination signal in a program's main thread:
//
//   zel::SignalWaiter signals;          // early, before the runtime starts
//   ...start...
//   int sig = signals.Wait();           // SIGHUP, SIGINT, SIGQUIT or SIGTERM
//
// While a subscription of a signal lives, that signal no longer has its
// default effect (ending the process, for the termination signals); a handler
// that was installed before the first subscription is still called. SIGKILL
// and SIGSTOP cannot be caught and are left out silently. When the last
// subscription of a signal ends, the signal's former disposition comes back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <vector>

namespace zel {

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

 private:
  friend class SignalHub;
  void Deliver(int sig);
  int PopLocked();

  std::vector<int> signals_;
  size_t capacity_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<int> pending_;
};

// A subscription of SIGHUP, SIGINT, SIGQUIT and SIGTERM.
class SignalWaiter {
 public:
  SignalWaiter();
  SignalWaiter(const SignalWaiter&) = delete;
  SignalWaiter& operator=(const SignalWaiter&) = delete;

  // The first signal received (also one received before the call).
  int Wait() { return sub_.Wait(); }
  // As Wait, giving up after `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout) { return sub_.WaitFor(timeout); }

 private:
  SignalSubscription sub_;
};

// SignalWaiter{}.Wait().
int WaitForTerminationSignal();

}  // namespace zel
