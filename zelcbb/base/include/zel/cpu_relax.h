// A pause for loops that watch a flag another thread sets: tells the core
// (and a sibling hyper-thread) that this thread only waits.
#pragma once

#include <thread>

namespace zel {

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#else
  std::this_thread::yield();
#endif
}

}  // namespace zel
