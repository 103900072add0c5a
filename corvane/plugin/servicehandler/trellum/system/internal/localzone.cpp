#include "corvane/plugin/servicehandler/trellum/system/internal/localzone.h"

#include <cstdlib>
#include <ctime>
#include <mutex>

#include "zel/format.h"

namespace corvane::servicehandler::trellum::system::internal {

namespace {
std::mutex& ZoneMutex() {
  static std::mutex mu;
  return mu;
}
}  // namespace

void SetFixedLocalZone(const std::string& name, int64_t offsetEast) {
  // POSIX TZ counts offsets west of UTC: "<CST>-08:00:00" is 8 hours east.
  const int64_t west = -offsetEast;
  const int64_t a = west < 0 ? -west : west;
  const std::string tz = zel::Format("<%s>%s%02d:%02d:%02d", name, west < 0 ? "-" : "+", a / 3600,
                                     (a / 60) % 60, a % 60);
  std::lock_guard lock(ZoneMutex());
  ::setenv("TZ", tz.c_str(), 1);
  ::tzset();
}

std::string LocalNowText() {
  std::lock_guard lock(ZoneMutex());
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %Z", &tm);
  return buf;
}

}  // namespace corvane::servicehandler::trellum::system::internal
