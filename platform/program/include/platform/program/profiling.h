// The programs' profiling listener: a small HTTP endpoint on the loopback
// interface that reports the process's own status under /debug/pprof/.
//
//   std::thread([] { platform::program::ServeProfiling(9191); }).detach();
#pragma once

#include <chrono>
#include <cstdint>

namespace platform::program {

// Serves until the listening socket fails; a port that cannot be bound ends
// it quietly at once.
void ServeProfiling(uint16_t port);

// The listening socket on 127.0.0.1:`port` (0: one the system picks),
// close-on-exec; -1 when it cannot be bound.
int ListenProfiling(uint16_t port);

// Serves the clients of `listener` one after the other until accepting
// fails (a shut-down listener ends it). A client has `requestDeadline` for
// its request line and `replyDeadline` for taking the reply: a silent or
// stalled client is dropped then and the next one is served.
void ServeProfilingOn(int listener, std::chrono::milliseconds requestDeadline = std::chrono::seconds(2),
                      std::chrono::milliseconds replyDeadline = std::chrono::seconds(2));

}  // namespace platform::program
