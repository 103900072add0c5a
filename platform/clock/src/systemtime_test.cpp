#include "platform/clock/systemtime.h"

#include <gtest/gtest.h>

#include <ctime>

#include "platform/clock/localzone.h"

namespace platform::clock {
namespace {

using shell::Argv;

TEST(SystemTimeTest, SetsZoneAndTimeThroughTimedatectl) {
  auto fake = std::make_shared<shell::RecordingRunner>();
  auto st = NewSystemTime(fake);
  EXPECT_FALSE(st->SetTimeZone("Asia/Shanghai"));
  EXPECT_FALSE(st->SetDateTime("2024-02-29", "13:05:00"));
  EXPECT_EQ(fake->Calls(), (std::vector<Argv>{{"timedatectl", "set-timezone", "Asia/Shanghai"},
                                              {"timedatectl", "set-time", "2024-02-29 13:05:00"}}));
}

TEST(SystemTimeTest, BadValuesRunNothing) {
  auto fake = std::make_shared<shell::RecordingRunner>();
  auto st = NewSystemTime(fake);
  EXPECT_EQ(st->SetTimeZone("../../etc/passwd").Text(), "unknown time zone \"../../etc/passwd\"");
  EXPECT_TRUE(st->SetTimeZone("Mars/Olympus"));
  for (const char* date : {"2024-02-30", "2023-02-29", "2024-13-01", "24-01-01", "2024-01-01'"}) {
    EXPECT_TRUE(st->SetDateTime(date, "00:00:00")) << date;
  }
  for (const char* time : {"24:00:00", "12:60:00", "1:00:00", "12:00:00; rm"}) {
    EXPECT_TRUE(st->SetDateTime("2024-01-01", time)) << time;
  }
  EXPECT_TRUE(fake->Calls().empty());
}

TEST(SystemTimeTest, SwitchesOffNetworkTimeWhenItBlocksSetting) {
  auto fake = std::make_shared<shell::RecordingRunner>();
  fake->OnPrefix({"timedatectl", "set-time"},
                 shell::Failure("exit status 1",
                                "Failed to set time: Automatic time synchronization is enabled\n"));
  fake->On({"timedatectl", "set-ntp", "false"}, shell::Output(""));
  auto st = NewSystemTime(fake);
  zel::Error err = st->SetDateTime("2024-05-01", "09:15:00");
  // The double keeps refusing: the error carries the command's output.
  EXPECT_EQ(err.Text(),
            "set date and time failed: exit status 1: Failed to set time: Automatic time "
            "synchronization is enabled");
  ASSERT_EQ(fake->Calls().size(), 3u);
  EXPECT_EQ(fake->Calls()[1], (Argv{"timedatectl", "set-ntp", "false"}));
}

TEST(SystemTimeTest, NowAndZone) {
  auto fake = std::make_shared<shell::RecordingRunner>();
  fake->On({"timedatectl", "show", "-p", "Timezone", "--value"}, shell::Output("Europe/Berlin\n"));
  auto st = NewSystemTime(fake);
  EXPECT_EQ(*st->TimeZone(), "Europe/Berlin");
  zel::Result<std::string> now = st->Now();
  ASSERT_TRUE(now.ok());
  EXPECT_TRUE(IsValidDate(now->substr(0, 10))) << *now;
  EXPECT_TRUE(IsValidTime(now->substr(11))) << *now;
  // In the process's zone once one is set: the hour of UTC + 13 h.
  auto hourThere = [] {
    const std::time_t t = std::time(nullptr) + 13 * 3600;
    std::tm utc{};
    gmtime_r(&t, &utc);
    return utc.tm_hour;
  };
  SetFixedLocalZone("X", 13 * 3600);
  const int before = hourThere();
  now = st->Now();
  const int after = hourThere();
  ResetLocalZone();
  ASSERT_TRUE(now.ok());
  const int hour = std::stoi(now->substr(11, 2));
  EXPECT_TRUE(hour == before || hour == after) << *now;
}

TEST(WindowsZoneTest, MapsToIana) {
  EXPECT_EQ(*IanaZoneForWindowsId("China Standard Time"), "Asia/Shanghai");
  EXPECT_EQ(*IanaZoneForWindowsId("W. Europe Standard Time"), "Europe/Berlin");
  EXPECT_EQ(IanaZoneForWindowsId("Nowhere Time").error().Text(),
            "unknown Windows time zone \"Nowhere Time\"");
}

TEST(FakeSystemTimeTest, RecordsSettings) {
  FakeSystemTime st;
  EXPECT_FALSE(st.SetTimeZone("Asia/Shanghai"));
  EXPECT_TRUE(st.SetDateTime("2024-02-30", "00:00:00"));
  EXPECT_FALSE(st.SetDateTime("2024-03-01", "00:00:00"));
  EXPECT_EQ(*st.Now(), "2024-03-01 00:00:00");
  EXPECT_EQ(st.Calls(),
            (std::vector<std::string>{"zone Asia/Shanghai", "datetime 2024-03-01 00:00:00"}));
}

}  // namespace
}  // namespace platform::clock
