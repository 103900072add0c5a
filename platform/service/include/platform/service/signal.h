// Process signals delivered to every interested waiter: the runtime's signal
// hub (zel/signal.h), under the service library's name.
//
//   platform::service::SignalSubscription sub({SIGTERM, SIGINT});
//   int sig = sub.Wait();                          // blocks until one arrives
//   std::optional<int> s = sub.WaitFor(100ms);     // or gives up
#pragma once

#include "zel/signal.h"

namespace platform::service {

using SignalSubscription = zel::SignalSubscription;

}  // namespace platform::service
