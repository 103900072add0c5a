#include "zel/thread.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstring>

namespace zel {

void NameThisThread(std::string_view name) noexcept {
  char text[16];
  const size_t n = std::min(name.size(), sizeof text - 1);
  std::memcpy(text, name.data(), n);
  text[n] = '\0';
  (void)pthread_setname_np(pthread_self(), text);
}

void MarkBackgroundThread() noexcept {
  sched_param param{};
  param.sched_priority = 0;
  (void)pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
}

}  // namespace zel
