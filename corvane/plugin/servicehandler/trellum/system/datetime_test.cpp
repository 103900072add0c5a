#include <cstdlib>
#include <ctime>

#include "corvane/plugin/datacenter/manager/internal/userdata/userdata.h"
#include "corvane/plugin/servicehandler/trellum/system/internal/datetime.h"
#include "corvane/plugin/servicehandler/trellum/system/testing/fakes.h"
#include "platform/clock/localzone.h"

namespace corvane::servicehandler::trellum::system::testing {
namespace {

TEST(ParseClockTimeTest, Forms) {
  const std::pair<const char*, bool> cases[] = {
      {"7:05:09", true},   {"09:15:00", true},  {"23:59:59.125", true}, {"10:05:00,5", true},
      {"25:00:00", false}, {"10:5:00", false},  {"10:05:00 PM", false}, {"10:05:60", false},
      {"10:05:00.", false}, {"", false},        {"10:05", false},       {"1a:00:00", false}};
  for (const auto& [text, ok] : cases) {
    EXPECT_EQ(internal::ParseClockTime(text).ok(), ok) << text;
  }
}

class DateTimeTest : public SystemFixture {
 protected:
  void SetUp() override {
    config::TimeConfig cfg;
    cfg.Device.Timezones.DefaultTimeZone = 8;
    cfg.Device.Timezones.Timezone = {{8, "China Standard Time", "(UTC+08:00)", ""},
                                     {0, "UTC", "(UTC)", ""}};
    cfg.Device.DefaultHourMode.Value = 1;
    dc.Put(tag::DataCenterTimeXMLConfig, cfg);
  }
  zel::Reply Set(std::string date, std::string time, int64_t tz, model::HourMode mode,
                 model::TimePeriod period) {
    req = {std::move(date), std::move(time), tz, mode, period};
    return Command(api::CmdSetDateTime, &req);
  }
  model::DateTimeReq req;
};

TEST_F(DateTimeTest, SetsZoneAndClockAndStores) {
  Build();
  const char* tzBefore = std::getenv("TZ");
  const std::string before = tzBefore ? tzBefore : "<unset>";
  auto r = Set("2024-05-01", "01:05:00", 8, model::HourMode12, model::TimePeriodPM);
  ASSERT_EQ(CodeOf(r), 0u) << ErrorText(r);
  EXPECT_EQ(systemTime->Calls(),
            (std::vector<std::string>{"zone Asia/Shanghai", "datetime 2024-05-01 13:05:00"}));
  auto stored = dc.Value<model::DateTimeReq>(tag::DataCenterTime);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Time, "01:05:00");
  EXPECT_EQ(stored->Timezone, 8);
  // The process's local time is now 8 hours east of UTC, named CST, and the
  // environment (read by other threads) was not written.
  const std::tm tm = platform::clock::LocalTime(0);
  EXPECT_EQ(tm.tm_hour, 8);
  EXPECT_STREQ(tm.tm_zone, "CST");
  const char* tzAfter = std::getenv("TZ");
  EXPECT_EQ(tzAfter ? tzAfter : "<unset>", before);
  platform::clock::ResetLocalZone();
}

TEST_F(DateTimeTest, TwelveThirtyPMWrapsToMidnightAndShortHourIsPadded) {
  Build();
  ASSERT_EQ(CodeOf(Set("2024-05-01", "12:30:00", 0, model::HourMode12, model::TimePeriodPM)), 0u);
  ASSERT_EQ(CodeOf(Set("2024-05-02", "7:05:09", 0, model::HourMode24, model::TimePeriodAM)), 0u);
  EXPECT_EQ(systemTime->Calls()[1], "datetime 2024-05-01 00:30:00");
  EXPECT_EQ(systemTime->Calls()[3], "datetime 2024-05-02 07:05:09");
  EXPECT_EQ(dc.Value<model::DateTimeReq>(tag::DataCenterTime)->Time, "7:05:09");
}

TEST_F(DateTimeTest, BadRequestsChangeNothing) {
  Build();
  struct Case {
    std::string date, time;
    int64_t tz;
    std::string error;
  };
  const Case cases[] = {
      {"2024-02-30", "10:00:00", 8, "date \"2024-02-30\" is not a calendar date in the form yyyy-mm-dd"},
      {"2024-01-01'", "10:00:00", 8, "date \"2024-01-01'\" is not a calendar date in the form yyyy-mm-dd"},
      {"2024-01-01", "25:00:00", 8, "time parse error:parsing time \"25:00:00\" as \"15:04:05\": hour out of range"},
      {"2024-01-01", "10:00:00", 5, "time id 5 not found in time config : {DefaultTimeZone:8 Timezone:[{Id:8 Value:China Standard Time DisplayName:(UTC+08:00) Description:} {Id:0 Value:UTC DisplayName:(UTC) Description:}]}"},
  };
  for (const auto& c : cases) {
    auto r = Set(c.date, c.time, c.tz, model::HourMode24, model::TimePeriodAM);
    EXPECT_EQ(CodeOf(r), 500u);
    EXPECT_EQ(ErrorText(r), c.error);
  }
  EXPECT_TRUE(systemTime->Calls().empty());
  EXPECT_FALSE(dc.Value<model::DateTimeReq>(tag::DataCenterTime));
  auto wrong = Command(api::CmdSetDateTime, model::KeySkin{1});
  EXPECT_EQ(CodeOf(wrong), 500u);
  EXPECT_FALSE(wrong.error());
}

TEST_F(DateTimeTest, GetDateTimeInBothHourModes) {
  Build();
  struct Case {
    std::string now;
    model::HourMode mode;
    std::string time;
    model::TimePeriod period;
  };
  const Case cases[] = {{"2024-05-01 13:05:00", model::HourMode12, "01:05:00", model::TimePeriodPM},
                        {"2024-05-01 13:05:00", model::HourMode24, "13:05:00", model::TimePeriodPM},
                        {"2024-05-01 12:30:00", model::HourMode12, "12:30:00", model::TimePeriodAM},
                        {"2024-05-01 09:15:00", model::HourMode24, "09:15:00", model::TimePeriodAM}};
  for (const auto& c : cases) {
    model::Time stored;
    stored.ID = 1;
    stored.Timezone = 8;
    stored.HourMode = c.mode;
    dc.Put(tag::DataCenterTime, stored);
    systemTime->now = c.now;
    auto r = Command(api::CmdGetDateTime);
    ASSERT_EQ(CodeOf(r), 0u) << ErrorText(r);
    const auto* t = DataOf<model::Time>(r);
    EXPECT_EQ(t->TimeOfDay, c.time) << c.now;
    EXPECT_EQ(t->Period, c.period) << c.now;
    EXPECT_EQ(t->Date, "2024-05-01");
    EXPECT_EQ(t->Timezone, 8);
  }
}

TEST_F(DateTimeTest, InitTimeDbFillsOnlyAnEmptyTable) {
  dc.missing = corvane::datacenter::manager::internal::userdata::ErrRecordNotFound;
  Build();
  ethernet.info = zel::Error("no adapters");
  ASSERT_FALSE(Send(zel::kMessageTypeSystem, zel::kSystemRun).error());
  auto first = dc.Value<model::DateTimeReq>(tag::DataCenterTime);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Timezone, 8);
  EXPECT_EQ(first->HourMode, model::HourMode24);
  manager.reset();
  Build();
  ethernet.info = zel::Error("no adapters");
  ASSERT_FALSE(Send(zel::kMessageTypeSystem, zel::kSystemRun).error());
  EXPECT_EQ(dc.Writes(tag::DataCenterTime), 1);
}

// A default that is no hour mode (such as 24) is not stored.
TEST_F(DateTimeTest, InitTimeDbRefusesADefaultThatIsNoHourMode) {
  for (int64_t mode : {int64_t{24}, int64_t{-1}, int64_t{2}}) {
    auto cfg = *dc.Value<config::TimeConfig>(tag::DataCenterTimeXMLConfig);
    cfg.Device.DefaultHourMode.Value = mode;
    dc.Put(tag::DataCenterTimeXMLConfig, cfg);
    dc.missing = corvane::datacenter::manager::internal::userdata::ErrRecordNotFound;
    Build();
    ethernet.info = zel::Error("no adapters");
    ASSERT_FALSE(Send(zel::kMessageTypeSystem, zel::kSystemRun).error());
    EXPECT_EQ(dc.Writes(tag::DataCenterTime), 0) << mode;
    manager.reset();
  }
}

}  // namespace
}  // namespace corvane::servicehandler::trellum::system::testing
