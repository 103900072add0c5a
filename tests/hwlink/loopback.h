// Helpers of the hardware-link tests on 127.0.0.1.
#pragma once

#include <cstdint>

#include "sim/console/console_sim.h"

namespace corvane::hwcontroller::trellum {

// A UDP port of 127.0.0.1 that was free a moment ago (for a component that
// must be told its listening port before it starts).
inline uint16_t FreeUdpPort() {
  sim::console::ConsoleSim probe;
  if (probe.Start()) return 0;
  uint16_t port = probe.Port();
  probe.Stop();
  return port;
}

}  // namespace corvane::hwcontroller::trellum
