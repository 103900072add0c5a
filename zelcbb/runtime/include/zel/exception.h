// The runtime's exception manager (object "exception"): starts background
// tasks on runtime-owned threads. Nobody waits for a task; an exception that
// escapes one is caught and logged, and the process goes on.
//
//   zel::Inject<zel::IExceptionManager> Exception{this, "exception"};
//   Exception->Start(&Udp::ReadLoop, this, ctx);     // any callable and its arguments
//   Exception->Start([this] { PollLoop(); });
#pragma once

#include <functional>
#include <string_view>
#include <tuple>
#include <utility>

#include "zel/result.h"

namespace zel {

inline constexpr std::string_view kExceptionManagerName = "exception";

class IExceptionManager {
 public:
  virtual ~IExceptionManager() = default;

  // Runs `task` as a new background task. Fails only when the runtime is
  // stopping or no thread could be made.
  virtual Error StartTask(std::function<void()> task) = 0;

  template <class F, class... A>
  Error Start(F&& f, A&&... args) {
    return StartTask(
        [f = std::forward<F>(f), tup = std::make_tuple(std::forward<A>(args)...)]() mutable {
          std::apply([&f](auto&... a) { std::invoke(f, a...); }, tup);
        });
  }
};

}  // namespace zel
