#include <gtest/gtest.h>

#include <vector>

#include "corvane/common/protocol/model/console.h"
#include "corvane/common/protocol/model/panel.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/testing/store_fixture.h"

namespace corvane::datacenter::manager::internal::userdata {
namespace {

namespace pm = corvane::protocol::model;
using SettingsDaoTest = testing::StoreTest;

pm::Light MakeLight(int64_t type, int64_t index, int64_t brightness) {
  pm::Light l;
  l.LightType = type;
  l.Index = index;
  l.OnOff = 1;
  l.Brightness = brightness;
  l.Color = pm::Color{1, 2, 3};
  l.Mode = 9;
  l.Position = 9;
  return l;
}

TEST_F(SettingsDaoTest, EthernetModeReadCreatesTheDefaultRow) {
  EXPECT_EQ(Read<int64_t>(tag::DataCenterEthernetMode), 1);
  EXPECT_EQ(Read<int64_t>(tag::DataCenterEthernetMode), 1);
  EXPECT_EQ(Rows("t_ethernet"), 1);
  EXPECT_TRUE(Set(tag::DataCenterEthernetMode, int64_t{2}).ok());
  EXPECT_EQ(Read<int64_t>(tag::DataCenterEthernetMode), 2);
  EXPECT_EQ(Rows("t_ethernet"), 1);
  EXPECT_EQ(Set(tag::DataCenterEthernetMode, std::string("2")).error().Text(),
            "SetEthernetMode mode assert to int failed");
}

TEST_F(SettingsDaoTest, KeySkinKeepsOneRow) {
  EXPECT_EQ(Get(tag::DataCenterKeySkin).error().Text(), "not found any record");
  ASSERT_TRUE(Set(tag::DataCenterKeySkin, pm::KeySkin{1}).ok());
  ASSERT_TRUE(Set(tag::DataCenterKeySkin, pm::KeySkin{4}).ok());
  EXPECT_EQ(Rows("t_key_skin"), 1);
  EXPECT_EQ(Read<pm::KeySkin>(tag::DataCenterKeySkin).ID, 4);
  EXPECT_TRUE(logger_->Has(zel::LogLevel::Info, "db setKeySkin is {4}"));
}

TEST_F(SettingsDaoTest, TimeIsRecordNotFoundUntilWritten) {
  auto empty = Get(tag::DataCenterTime);
  EXPECT_TRUE(empty.error().Is(ErrRecordNotFound));
  EXPECT_TRUE(logger_->HasPrefix(zel::LogLevel::Error, "GetTime from db  failed, err:"));

  pm::DateTimeReq req;
  req.Date = "2026-01-02";
  req.Time = "10:00:00";
  req.Timezone = 8;
  req.HourMode = pm::HourMode::HourMode24;
  ASSERT_TRUE(Set(tag::DataCenterTime, req).ok());
  req.Timezone = 9;
  ASSERT_TRUE(Set(tag::DataCenterTime, req).ok());
  EXPECT_EQ(Rows("t_time"), 1);
  auto t = Read<pm::Time>(tag::DataCenterTime);
  EXPECT_EQ(t.Timezone, 9);
  EXPECT_EQ(t.HourMode, pm::HourMode::HourMode24);
  EXPECT_TRUE(t.Date.empty());
  EXPECT_TRUE(t.TimeOfDay.empty());
  EXPECT_EQ(Set(tag::DataCenterTime, int64_t{1}).error().Text(),
            "parse modelApi.DateTimeReq failed, value:1 ");
}

TEST_F(SettingsDaoTest, LightInitKeepsStoredValues) {
  auto first = Set(tag::DataCenterLightInit, MakeLight(1, 2, 50));
  ASSERT_TRUE(first.ok());
  pm::Light stored = *first->get<pm::Light>();
  EXPECT_EQ(stored.Brightness, 50);
  EXPECT_EQ(stored.Mode, 0);
  EXPECT_EQ(stored.Position, 0);
  auto again = Set(tag::DataCenterLightInit, MakeLight(1, 2, 80));
  EXPECT_EQ(again->get<pm::Light>()->Brightness, 50);
  EXPECT_EQ(Rows("t_light"), 1);
}

TEST_F(SettingsDaoTest, SetLightWritesZerosAndIgnoresMissingLights) {
  ASSERT_TRUE(Set(tag::DataCenterLightInit, MakeLight(1, 2, 50)).ok());
  ASSERT_TRUE(Set(tag::DataCenterLightInit, MakeLight(0, 1, 60)).ok());
  ASSERT_TRUE(Set(tag::DataCenterLight, MakeLight(1, 2, 0)).ok());
  ASSERT_TRUE(Set(tag::DataCenterLight, MakeLight(3, 3, 10)).ok()) << "no row: nothing written";
  EXPECT_EQ(Rows("t_light"), 2);

  auto one = Read<std::vector<pm::Light>>(tag::DataCenterLight, {zel::Any(pm::LightReq{1, 2})});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].Brightness, 0);
  EXPECT_EQ(
      Read<std::vector<pm::Light>>(tag::DataCenterLight, {zel::Any(pm::LightReq{-1, -1})}).size(),
      2u);
  EXPECT_EQ(
      Read<std::vector<pm::Light>>(tag::DataCenterLight, {zel::Any(pm::LightReq{0, -1})}).size(),
      1u);
}

TEST_F(SettingsDaoTest, LightErrors) {
  struct Case {
    const char* name;
    zel::Result<zel::Any> got;
    std::string text;
  };
  std::vector<Case> cases;
  cases.push_back({"no key", Get(tag::DataCenterLight), "get light failed, key parameter illeg"});
  cases.push_back(
      {"key type", Get(tag::DataCenterLight, {zel::Any(int64_t{5})}), "5 parse to int32 failed"});
  cases.push_back({"none found", Get(tag::DataCenterLight, {zel::Any(pm::LightReq{0, 5})}),
                   "get light failed . lightArr is empty"});
  cases.push_back(
      {"set value", Set(tag::DataCenterLight, std::string("x")), "x parse to Light failed "});
  cases.push_back(
      {"init value", Set(tag::DataCenterLightInit, int64_t{3}), "3 parse to Light failed "});
  for (const Case& c : cases) EXPECT_EQ(c.got.error().Text(), c.text) << c.name;
}

}  // namespace
}  // namespace corvane::datacenter::manager::internal::userdata
