#include <filesystem>
#include <fstream>

#include "corvane/common/protocol/response/item_error.h"
#include "corvane/plugin/servicehandler/trellum/system/testing/fakes.h"

namespace corvane::servicehandler::trellum::system::testing {
namespace {

using SettingsTest = SystemFixture;

TEST_F(SettingsTest, SerialNumberWrittenAndReadBack) {
  Build();
  ASSERT_EQ(CodeOf(Command(api::CmdSetSN, model::SNData{"ABC"})), 0u);
  ASSERT_EQ(mcu.Describes().size(), 1u);
  EXPECT_EQ(mcu.Describes()[0], (model::UpgradeDescribe{3, 0x300, 0}));
  ASSERT_EQ(mcu.Packages().size(), 1u);
  EXPECT_EQ(mcu.Packages()[0].Encode(), (std::vector<uint8_t>{0, 0, 0, 0, 0x41, 0x42, 0x43}));
  auto r = Command(api::CmdGetSN);
  EXPECT_EQ(DataOf<model::SNData>(r)->SN, "ABC");
  EXPECT_EQ(mcu.Describes()[1], (model::UpgradeDescribe{255, 0x300, 0}));
}

TEST_F(SettingsTest, SerialNumberZoneForms) {
  Build();
  const std::string sn = "SN123";
  std::copy(sn.begin(), sn.end(), mcu.zone.begin());
  mcu.zone[5] = 0xFF;
  EXPECT_EQ(DataOf<model::SNData>(Command(api::CmdGetSN))->SN, "SN123");
  mcu.zone.fill('x');
  EXPECT_EQ(DataOf<model::SNData>(Command(api::CmdGetSN))->SN, "");
}

TEST_F(SettingsTest, SerialNumberRefusals) {
  Build();
  auto wrong = Command(api::CmdSetSN, model::KeySkin{1});
  EXPECT_EQ(wrong.value(), nullptr);
  EXPECT_EQ(ErrorText(wrong), "message data is not model.SNData");
  EXPECT_EQ(corvane::protocol::response::FindItem(wrong.error())->Code, 103);
  auto tooLong = Command(api::CmdSetSN, model::SNData{std::string(256, 'A')});
  EXPECT_EQ(CodeOf(tooLong), 500u);
  EXPECT_TRUE(mcu.Describes().empty());
  mcu.describeError = zel::Error("busy");
  auto r = Command(api::CmdSetSN, model::SNData{"A"});
  EXPECT_EQ(ErrorText(r), "busy");
  EXPECT_EQ(DataOf<zel::Error>(r)->Text(), "set sn ,mcu set file Type error busy");
  r = Command(api::CmdGetSN);
  EXPECT_EQ(DataOf<zel::Error>(r)->Text(), "get sn ,mcu set file Type error busy");
}

TEST_F(SettingsTest, KeySkinStoredPushedAndRead) {
  Build();
  ASSERT_EQ(CodeOf(Command(api::CmdSetKeySkin, model::KeySkin{3})), 0u);
  ASSERT_EQ(pusher.Of(api::PushKeySkin).size(), 1u);
  EXPECT_EQ(pusher.Of(api::PushKeySkin)[0].json, "3");
  EXPECT_EQ(*DataOf<int64_t>(Command(api::CmdGetKeySkin)), 3);
  pusher.error = zel::Error("closed");
  auto r = Command(api::CmdSetKeySkin, model::KeySkin{4});
  EXPECT_EQ(CodeOf(r), 500u);
  EXPECT_EQ(dc.Value<model::KeySkin>(tag::DataCenterKeySkin)->ID, 4);  // stays stored
  EXPECT_EQ(ErrorText(Command(api::CmdSetKeySkin, int64_t{4})), "get key skin error");
}

TEST_F(SettingsTest, TouchScreenCorrection) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / "sys_touch_test";
  fs::remove_all(dir);
  fs::create_directories(dir / "tool");
  std::ofstream(dir / "tool" / "touch.reg")
      << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Touch]\n"
         "\"Calibrated\"=dword:00000001\n";
  workDir = dir.string();
  config::FeatureConfig feature;
  feature.Device.TouchScreenCorrect = "touch.reg";
  dc.Put(tag::DataCenterFeatureXMLConfig, feature);
  Build();
  auto r = Command(api::CmdTouchScreenCorrect);
  ASSERT_EQ(CodeOf(r), 0u) << ErrorText(r);
  EXPECT_EQ(log->Count("DeleteTouchScreen7EFREG:"), 1u);  // keys were absent
  EXPECT_EQ(log->Count("DeleteTouchScreen894REG:"), 1u);
  EXPECT_EQ(*registry->GetInteger("HKEY_LOCAL_MACHINE\\SOFTWARE\\Touch", "Calibrated"), 1u);
  EXPECT_EQ(pusher.Of(api::PushService)[0].json, R"({"action":1,"index":9})");
  feature.Device.TouchScreenCorrect = "missing.reg";
  dc.Put(tag::DataCenterFeatureXMLConfig, feature);
  r = Command(api::CmdTouchScreenCorrect);
  EXPECT_EQ(CodeOf(r), 500u);
  EXPECT_EQ(corvane::protocol::response::FindItem(r.error())->Code, 1);
  dc.Put(tag::DataCenterFeatureXMLConfig, int64_t{1});
  EXPECT_EQ(ErrorText(Command(api::CmdTouchScreenCorrect)), "get feature config failed: data type error");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace corvane::servicehandler::trellum::system::testing
