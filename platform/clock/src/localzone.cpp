#include "platform/clock/localzone.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace platform::clock {
namespace {

struct FixedZone {
  std::string name;
  int64_t offset = 0;
};

// Zones are kept for the life of the process, one per name and offset, so a
// reader may use the one it loaded (and its name) without holding anything.
std::mutex internMu;
std::map<std::pair<std::string, int64_t>, std::unique_ptr<const FixedZone>> interned;
std::atomic<const FixedZone*> current{nullptr};

}  // namespace

void SetFixedLocalZone(const std::string& name, int64_t offsetEast) {
  std::lock_guard lock(internMu);
  auto& slot = interned[{name, offsetEast}];
  if (!slot) slot = std::make_unique<const FixedZone>(FixedZone{name, offsetEast});
  current.store(slot.get(), std::memory_order_release);
}

void ResetLocalZone() { current.store(nullptr, std::memory_order_release); }

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  const FixedZone* zone = current.load(std::memory_order_acquire);
  if (zone == nullptr) {
    localtime_r(&t, &tm);
    return tm;
  }
  const std::time_t shifted = t + static_cast<std::time_t>(zone->offset);
  gmtime_r(&shifted, &tm);
  tm.tm_isdst = 0;
  tm.tm_gmtoff = static_cast<long>(zone->offset);
  tm.tm_zone = zone->name.c_str();
  return tm;
}

std::string LocalNowText() {
  const std::tm tm = LocalTime(std::time(nullptr));
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %Z", &tm);
  return buf;
}

}  // namespace platform::clock
