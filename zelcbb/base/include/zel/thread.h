// Small settings of the calling thread.
#pragma once

#include <string_view>

namespace zel {

// Names the calling thread (shown by top -H, perf and /proc/<pid>/task/*/comm);
// the kernel keeps the first 15 bytes.
void NameThisThread(std::string_view name) noexcept;

// Marks the calling thread as background work (SCHED_BATCH): when it wakes it
// does not take the core from a running thread at once but waits for that
// thread's turn to end or for an idle core. For threads whose work may wait a
// few milliseconds (a log writer, a watchdog); a failure is ignored.
void MarkBackgroundThread() noexcept;

}  // namespace zel
