// The programs' profiling listener: a small HTTP endpoint on the loopback
// interface that reports the process's own status under /debug/pprof/.
//
//   std::thread([] { platform::program::ServeProfiling(9191); }).detach();
#pragma once

#include <cstdint>

namespace platform::program {

// Serves until the listening socket fails; a port that cannot be bound ends
// it quietly at once.
void ServeProfiling(uint16_t port);

}  // namespace platform::program
