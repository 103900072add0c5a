// Limits of the pool of kept-alive upstream connections that Forward reuses,
// and a look at it, for tests and tuning. Free of Asio and Beast.
#pragma once

#include <chrono>
#include <cstddef>

namespace platform::web::detail {

struct ForwardPoolLimits {
  std::size_t perTarget = 128;  // idle connections kept per target
  std::size_t total = 512;      // idle connections kept over all targets
  std::chrono::milliseconds idle{4000};  // an idle connection is closed after this
};

// Replaces the limits; idle connections beyond them are closed.
void SetForwardPoolLimits(const ForwardPoolLimits& limits);
ForwardPoolLimits GetForwardPoolLimits();
// Idle connections held now.
std::size_t ForwardPoolIdle();
// Names the server (`group`) whose I/O contexts include the one at `ioc`: a
// handler on one of them may use a kept connection of another.
void JoinForwardContext(const void* ioc, const void* group);
// Closes the kept connections that run on the io_context at `ioc`, before
// it is destroyed.
void ForgetForwardConnections(const void* ioc);

}  // namespace platform::web::detail
