#include "platform/clock/localzone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace platform::clock {
namespace {

TEST(LocalZone, FixedZoneWithoutWritingTheEnvironment) {
  const char* before = std::getenv("TZ");
  const std::string tzBefore = before ? before : "<unset>";
  struct Case {
    const char* name;
    int64_t offset;
    int hour;  // of 1970-01-01 00:00:00 UTC
    int mday;
  } cases[] = {{"CST", 8 * 3600, 8, 1}, {"UTC", 0, 0, 1}, {"W", -5 * 3600, 19, 31}};
  for (const auto& c : cases) {
    SetFixedLocalZone(c.name, c.offset);
    const std::tm tm = LocalTime(0);
    EXPECT_EQ(tm.tm_hour, c.hour) << c.name;
    EXPECT_EQ(tm.tm_mday, c.mday) << c.name;
    EXPECT_EQ(tm.tm_gmtoff, c.offset) << c.name;
    EXPECT_STREQ(tm.tm_zone, c.name);
  }
  const char* after = std::getenv("TZ");
  EXPECT_EQ(after ? after : "<unset>", tzBefore);
  SetFixedLocalZone("CST", 8 * 3600);
  EXPECT_NE(LocalNowText().find(" CST"), std::string::npos);
  ResetLocalZone();
}

// Readers on other threads see one zone whole while it is switched.
TEST(LocalZone, SwitchWhileRead) {
  std::atomic<bool> stop{false};
  std::atomic<bool> torn{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const std::tm tm = LocalTime(0);
        if (tm.tm_zone == nullptr) continue;
        const bool a = std::strcmp(tm.tm_zone, "A") == 0 && tm.tm_hour == 1;
        const bool b = std::strcmp(tm.tm_zone, "B") == 0 && tm.tm_hour == 2;
        const bool system = std::strcmp(tm.tm_zone, "A") != 0 && std::strcmp(tm.tm_zone, "B") != 0;
        if (!a && !b && !system) torn = true;
      }
    });
  }
  for (int i = 0; i < 20000; ++i) SetFixedLocalZone(i % 2 ? "A" : "B", (i % 2 ? 1 : 2) * 3600);
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_FALSE(torn.load());
  ResetLocalZone();
}

}  // namespace
}  // namespace platform::clock
