#include "corvane/plugin/servicehandler/ptz/ptz/internal/manager.h"

#include <gtest/gtest.h>

namespace corvane::servicehandler::ptz::ptz::internal {
namespace {

model::PtzPreset Stored(int64_t order, std::string token) {
  model::PtzPreset p;
  p.PtzPresetBase.PtzSignalID.SignalID = 5;
  p.PtzPresetBase.Order = order;
  p.PtzPresetBase.Name = "stored";
  p.PtzPresetToken.PresetToken = std::move(token);
  return p;
}

TEST(Presets, KnownTokensKeepTheirOrdersNewOnesTakeTheLowestFree) {
  // Stored orders 0 and 2; the camera reports those two tokens and two new
  // ones, and no longer reports "gone".
  std::vector<model::PtzPreset> stored = {Stored(2, "b"), Stored(0, "a"), Stored(4, "gone")};
  std::vector<onvif::control::Preset> camera = {
      {"n1", "new one", {}}, {"a", "A", {}}, {"n2", "new two", {}}, {"b", "B", {}}};
  auto merged = MergePresets(5, camera, stored);
  ASSERT_EQ(merged.size(), 4u);
  std::vector<std::pair<std::string, int64_t>> got;
  for (const auto& p : merged) {
    EXPECT_EQ(p.PtzPresetBase.PtzSignalID.SignalID, 5);
    got.emplace_back(p.PtzPresetToken.PresetToken, p.PtzPresetBase.Order);
  }
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int64_t>>{{"n1", 1}, {"a", 0}, {"n2", 3}, {"b", 2}}));
  EXPECT_EQ(merged[1].PtzPresetBase.Name, "A");  // names come from the camera
  EXPECT_TRUE(MergePresets(5, {}, stored).empty());
}

TEST(Lists, PageCount) {
  struct Case {
    int64_t count, limit, pages;
  } cases[] = {{0, 10, 1}, {1, 10, 1}, {10, 10, 1}, {11, 10, 2}, {5, 0, 1}, {5, -3, 1}};
  for (const auto& c : cases) EXPECT_EQ(TotalPage(c.count, c.limit), c.pages) << c.count << "/" << c.limit;
}

TEST(Records, LogsAndAnswersCarryNoPassword) {
  model::PtzSignalDetail d;
  d.PtzSignalThumb.PtzSignalInfo.PtzSignal.Password = "secret";
  d.PtzSignalThumb.PtzSignalInfo.PtzSignal.Account = "admin";
  EXPECT_EQ(WithoutPassword(d).PtzSignalThumb.PtzSignalInfo.PtzSignal.Password, "");
  EXPECT_EQ(LogText(d.PtzSignalThumb.PtzSignalInfo.PtzSignal).find("secret"), std::string::npos);
}

}  // namespace
}  // namespace corvane::servicehandler::ptz::ptz::internal
