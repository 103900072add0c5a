// Waiting for a termination signal in a program's main thread.
//
//   zel::SignalWaiter signals;          // early, before the runtime starts
//   ...start...
//   int sig = signals.Wait();           // SIGHUP, SIGINT, SIGQUIT or SIGTERM
//
// While a SignalWaiter lives, those four signals no longer end the process.
#pragma once

#include <chrono>
#include <optional>

namespace zel {

class SignalWaiter {
 public:
  SignalWaiter();
  ~SignalWaiter();
  SignalWaiter(const SignalWaiter&) = delete;
  SignalWaiter& operator=(const SignalWaiter&) = delete;

  // The first signal received (also one received before the call).
  int Wait();
  // As Wait, giving up after `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
};

// SignalWaiter{}.Wait().
int WaitForTerminationSignal();

}  // namespace zel
