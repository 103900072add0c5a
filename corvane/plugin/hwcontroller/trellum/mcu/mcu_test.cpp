#include "corvane/plugin/hwcontroller/trellum/mcu/mcu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "corvane/common/protocol/config/device.h"
#include "corvane/plugin/hwcontroller/trellum/mcu/internal/timecode.h"
#include "corvane/plugin/hwcontroller/trellum/testing/fakes.h"
#include "corvane/plugin/hwcontroller/trellum/testing/hex.h"

namespace corvane::hwcontroller::trellum::mcu {
namespace {

namespace model = protocol::model;
namespace pudp = protocol::udp;
using testing::Cat;
using testing::Hex;
using testing::LE;
using Bytes = std::vector<uint8_t>;

class McuTest : public ::testing::Test {
 protected:
  McuTest() {
    mcu.UDP.Set(&udp);
    mcu.DataCenter.Set(&dc);
    mcu.SetSleeper([this](std::chrono::seconds s) { sleeps.push_back(s.count()); });
  }
  Manager mcu;
  testing::ScriptedUDP udp;
  testing::MapDataCenter dc;
  std::vector<int64_t> sleeps;
};

// The frames an operation hands to the transport.
struct Sent {
  uint32_t code;
  int64_t index;
  int64_t mode;
  std::vector<Bytes> bodies;
};

struct RequestCase {
  const char* name;
  std::function<void(Manager&)> call;
  std::vector<Sent> frames;
  std::optional<model::McuConnMechanism> mechanism = std::nullopt;
};

model::LightMcu Light(uint8_t i) {
  return {.Index = i,
          .Mode = 1,
          .Brightness = 80,
          .R = 255,
          .G = 0,
          .B = 9,
          .OnHoldTime = 500,
          .OffHoldTime = 0x0102};
}

TEST_F(McuTest, RequestsCarryTheirCodesAddressesAndData) {
  model::TimeCodeInfo tc;
  tc.State = 0x101;  // cut to 1
  tc.SelectedSource = 2;
  tc.Output = 3;
  tc.FPS = 1;
  tc.TimeCodeStartEndTime = {.StartTime = "", .EndTime = "24:00:00:300"};
  const model::UpgradeSinglePackage pkg{.Index = 5, .RAM = zel::Bytes(Bytes(1024, 0xAB))};
  const model::LayerParam layer{.Enable = 0, .Layout = {.X = 100, .Y = 50, .W = 1920, .H = 1080}};
  const Bytes rect = Cat({LE(100, 4), LE(50, 4), LE(1920, 4), LE(1080, 4)});
  protocol::config::ScreenConfig screens;
  protocol::config::Screen main, smart;
  main.Type = 1;
  main.SwitchSource.DefaultCopyResolution = {.X = 9, .Y = 9, .W = 9, .H = 9};
  smart.Type = 2;
  smart.SwitchSource.DefaultCopyResolution = {.X = 100, .Y = 50, .W = 1920, .H = 1080};
  screens.Device.Screens = {main, smart};
  ASSERT_FALSE(dc.SetData(datacenter::api::tag::DataCenterScreenXMLConfig, screens, {}).error());

  const std::vector<RequestCase> cases = {
      {"tbar lock",
       [](Manager& m) { (void)m.SendToMCUControlTBar(1); },
       {{0xF3020001, 1, 1, {Hex("00 01")}}}},
      {"calibration",
       [](Manager& m) { (void)m.CalibrationBar(0, 4000, 100); },
       {{0xF3020002, 1, 1, {Hex("00 A0 0F 64 00")}}}},
      {"bar position",
       [](Manager& m) { (void)m.GetBarPosition(3); },
       {{0xF3020000, 1, 0, {Hex("03")}}}},
      {"take-over cut to bytes",
       [](Manager& m) { (void)m.SendTakeOverInfo(0x101, 2, 300); },
       {{0xF3020003, 1, 1, {Hex("01 02 2C")}}}},
      {"io state",
       [](Manager& m) { (void)m.GetIOStates(api::Cap); },
       {{0xF1001000, 0, 0, {Hex("01")}}}},
      {"device info",
       [](Manager& m) {
         (void)m.DeviceCheckInfo({0, 2, 0});
       },
       {{0x00000001, 0, 0, {Hex("00 02 00")}}}},
      {"power info",
       [](Manager& m) {
         (void)m.DevicePowerInfo({0, 6, 1});
       },
       {{0x00000001, 0, 0, {Hex("00 06 01")}}}},
      {"mouse once",
       [](Manager& m) {
         (void)m.MouseControl({1, 0x0102, 0x0304, 0xFF});
       },
       {{0xE1000000, 0, 1, {Hex("01 02 01 04 03 FF")}}},
       model::McuConnMechanism{.Timeout = std::nullopt, .RetryTimes = 1}},
      {"keyboard once",
       [](Manager& m) {
         (void)m.KeyboardControl({.ModifierKeys = 2, .Keys = {4, 5}});
       },
       {{0xE1000002, 0, 1, {Hex("02 00 04 05 00 00 00 00")}}},
       model::McuConnMechanism{.Timeout = std::nullopt, .RetryTimes = 1}},
      {"three lights in one frame",
       [](Manager& m) {
         (void)m.SetMcuLight({Light(1), Light(2), Light(3)}, 1);
       },
       {{0xF0000000,
         1,
         1,
         {Hex("01 01 50 FF 00 09 F4 01 02 01"), Hex("02 01 50 FF 00 09 F4 01 02 01"),
          Hex("03 01 50 FF 00 09 F4 01 02 01")}}}},
      {"multi light",
       [](Manager& m) {
         (void)m.SetMcuMultiLightControl({.ControlLight = 0x0102, .Brightness = 7}, 0);
       },
       {{0xF0000001, 0, 1, {Hex("02 01 00 00 00 00 00 00 00 07 00 00 00 00 00 00 00")}}}},
      {"reset ic low then high",
       [](Manager& m) { (void)m.ResetIC(); },
       {{0xF1000000, 0, 1, {Hex("00 00")}}, {0xF1000000, 0, 1, {Hex("00 01")}}}},
      {"restart",
       [](Manager& m) { (void)m.HWControl(2, 0, 2); },
       {{0x00000005, 0, 1, {Hex("00 02 00 02")}}}},
      {"both fan groups",
       [](Manager& m) { (void)m.SetFanSpeed(60); },
       {{0xF3000000, 0, 1, {Hex("00 3C")}}, {0xF3000000, 0, 1, {Hex("01 3C")}}}},
      {"time code",
       [&tc](Manager& m) { (void)m.SetTimeCodeParam(tc, true, false, true); },
       {{0xE0000000,
         2,
         1,
         {Hex("00 05 01 02 03 01 00 00 00 00 00 00 00 00 00 00 00 00 00 18 00 00 2C")}}}},
      {"open window whatever its enable",
       [&layer](Manager& m) { (void)m.SetMcuScreenSource(3, 5, layer); },
       {{0x40000000, 0, 1, {Cat({Hex("03 05 00 01"), rect, rect})}}}},
      {"close window",
       [](Manager& m) { (void)m.CloseMCUScreenSource(2); },
       {{0x40000000, 0, 1, {Cat({Hex("02 02 00 00"), Bytes(32, 0)})}}}},
      {"copy to main screen",
       [](Manager& m) { (void)m.SetMcuSmartScreenCopyToMainScreen(4); },
       {{0x40000000, 0, 1, {Cat({Hex("00 04 00 01"), rect, rect})}}}},
      {"close logo",
       [](Manager& m) { (void)m.CloseSmartScreenLogo(); },
       {{0xA0000000, 0, 1, {Hex("00 00 20 20 00 01 00 00")}}}},
      {"timing",
       [](Manager& m) { (void)m.GetTimingByInterfaceID({1}); },
       {{0x01000300, 0, 0, {Hex("01")}}}},
      {"file zone",
       [](Manager& m) { (void)m.FileZoneReceive({.Addr = 0x10, .Len = 0x20}); },
       {{0x02000401, 0, 0, {Hex("10 00 00 00 20 00 00 00")}}}},
      {"describe",
       [](Manager& m) { (void)m.SendUpgradeDescribe({.FileTotalLen = 1000, .FileType = 0x300}); },
       {{0x02000100, 0, 1, {Hex("E8 03 00 00 00 03 00 00 00 00")}}}},
      {"packet",
       [&pkg](Manager& m) { (void)m.SendSinglePackage(pkg); },
       {{0x02000400, 0, 1, {Cat({Hex("05 00 00 00"), Bytes(1024, 0xAB)})}}}},
      {"fpga file attribute",
       [](Manager& m) { (void)m.GetFPGAFileAttr(); },
       {{0x02000101, 0, 0, {Hex("01 00 00 00 00 00")}}},
       model::McuConnMechanism{.Timeout = 10, .RetryTimes = std::nullopt}},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedUDP fresh;
    mcu.UDP.Set(&fresh);
    c.call(mcu);
    auto sent = fresh.Sent();
    ASSERT_EQ(sent.size(), c.frames.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].header.Code, c.frames[i].code);
      EXPECT_EQ(sent[i].header.DeviceType, 1);
      EXPECT_EQ(sent[i].header.DeviceIndex, c.frames[i].index);
      EXPECT_EQ(sent[i].header.PackageMode, c.frames[i].mode);
      EXPECT_EQ(sent[i].header.IsNeedReply, 1);
      ASSERT_EQ(sent[i].bodies.size(), c.frames[i].bodies.size());
      for (size_t b = 0; b < sent[i].bodies.size(); ++b) {
        EXPECT_EQ(sent[i].bodies[b].CommandCode, c.frames[i].code);
        EXPECT_EQ(sent[i].bodies[b].Data, c.frames[i].bodies[b]) << "body " << b;
      }
      if (c.mechanism) {
        ASSERT_EQ(sent[i].mechanisms.size(), 1u);
        EXPECT_EQ(sent[i].mechanisms[0], *c.mechanism);
      } else {
        EXPECT_TRUE(sent[i].mechanisms.empty());
      }
    }
  }
}

// Error texts: the transport failing ("x"), a non-zero folded code, or data
// that does not hold the reply record.
struct ErrorCase {
  const char* name;
  zel::Result<pudp::Frame> reply;
  std::function<zel::Error(Manager&)> call;
  std::string text;  // "" for success
};

TEST_F(McuTest, FailuresReadAsTheirTexts) {
  using R = testing::ScriptedUDP;
  const zel::Error x("x");
  const std::vector<ErrorCase> cases = {
      {"bar send", x, [](Manager& m) { return m.GetBarPosition(0).error(); },
       "GetBarPosition SendMessage err :x"},
      {"bar code", R::Reply({2}), [](Manager& m) { return m.GetBarPosition(0).error(); },
       "GetBarPosition SendMessage errcode :2"},
      {"bar no body", R::Reply({}), [](Manager& m) { return m.GetBarPosition(0).error(); },
       "GetBarPosition SendMessage errcode :1"},
      {"bar short", R::Reply({0}, Hex("01 E8")),
       [](Manager& m) { return m.GetBarPosition(0).error(); },
       "DecodeUserData error: unexpected EOF "},
      {"io send", x, [](Manager& m) { return m.GetIOStates(0).error(); },
       "get cap status err is x"},
      {"io code", R::Reply({4}), [](Manager& m) { return m.GetIOStates(0).error(); },
       "get cap status response error code is 4"},
      {"info code", R::Reply({3}), [](Manager& m) { return m.DeviceCheckInfo({}).error(); },
       "get device check response error code:3"},
      {"info send unchanged", x, [](Manager& m) { return m.DevicePowerInfo({}).error(); }, "x"},
      {"mouse send", x, [](Manager& m) { return m.MouseControl({}); },
       "MouseControl mcu SendMessage err :x"},
      {"mouse code", R::Reply({1}), [](Manager& m) { return m.MouseControl({}); },
       "MouseControl mcu SendMessage errcode :1"},
      {"keyboard code", R::Reply({0, 8}), [](Manager& m) { return m.KeyboardControl({}); },
       "KeyboardControl mcu SendMessage errcode :8"},
      {"light send", x, [](Manager& m) { return m.SetMcuLight({Light(1)}, 0); },
       "SetMcuLight sendMessage failed, error:x"},
      {"light code", R::Reply({5}), [](Manager& m) { return m.SetMcuLight({Light(1)}, 0); },
       "SetMcuLight response error code:5"},
      {"lights empty", R::Reply({0}), [](Manager& m) { return m.SetMcuLight({}, 0); },
       "SetMcuLight light list is empty"},
      {"window send", x, [](Manager& m) { return m.SetMcuScreenSource(0, 0, {}); },
       "SetMcuScreenSource mcu SendMessage err :x"},
      {"close window code", R::Reply({6}), [](Manager& m) { return m.CloseMCUScreenSource(1); },
       "CloseMCUScreenSource mcu SendMessage errcode :6"},
      {"logo code", R::Reply({7}), [](Manager& m) { return m.CloseSmartScreenLogo(); },
       "CloseSmartScreenLogo mcu SendMessage errcode :7"},
      {"timing send", x, [](Manager& m) { return m.GetTimingByInterfaceID({}).error(); },
       "GetTimingByInterfaceID SendMessage err :x"},
      {"timing short", R::Reply({0}, Bytes(21, 1)),
       [](Manager& m) { return m.GetTimingByInterfaceID({}).error(); },
       "GetTimingByInterfaceID DecodeFrameRequestBody err :DecodeUserData error: unexpected EOF "},
      {"zone code", R::Reply({2}), [](Manager& m) { return m.FileZoneReceive({}).error(); },
       "FileZoneReceive mcu SendMessage errcode :2"},
      {"zone short", R::Reply({0}, Hex("01 02 03")),
       [](Manager& m) { return m.FileZoneReceive({}).error(); },
       "FileZoneReceive mcu DecodeUserData err :DecodeUserData error: unexpected EOF , data:[1 2 "
       "3]"},
      {"describe send unchanged", x, [](Manager& m) { return m.SendUpgradeDescribe({}); }, "x"},
      {"describe code", R::Reply({2}), [](Manager& m) { return m.SendUpgradeDescribe({}); },
       "upgrade send describe response code is not ok, code:2"},
      {"file attribute code", R::Reply({9}), [](Manager& m) { return m.GetFPGAFileAttr().error(); },
       "GetFPGAFileAttr SendMessage errcode :9"},
      {"file attribute short", R::Reply({0}, Hex("01 00")),
       [](Manager& m) { return m.GetFPGAFileAttr().error(); },
       "GetFPGAFileAttr DecodeFrameRequestBody err :DecodeUserData error: unexpected EOF "},
      {"tbar send unchanged", x, [](Manager& m) { return m.SendToMCUControlTBar(0); }, "x"},
      // The T-bar writes, the restart and the calibration look at the
      // transport only.
      {"tbar code not examined", R::Reply({5}),
       [](Manager& m) { return m.SendToMCUControlTBar(0); }, ""},
      {"calibration code not examined", R::Reply({5}),
       [](Manager& m) { return m.CalibrationBar(0, 1, 0); }, ""},
      {"take-over code not examined", R::Reply({5}),
       [](Manager& m) { return m.SendTakeOverInfo(0, 0, 0); }, ""},
      {"hw control send unchanged", x, [](Manager& m) { return m.HWControl(2, 0, 2); }, "x"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScriptedUDP fresh;
    fresh.Then(c.reply);
    mcu.UDP.Set(&fresh);
    EXPECT_EQ(c.call(mcu).Text(), c.text);
  }
}

TEST_F(McuTest, RepliesAreDecoded) {
  udp.Then(testing::ScriptedUDP::Reply({0}, Hex("01 E8 03")));
  EXPECT_EQ(*mcu.GetBarPosition(1), 1000);

  // A short input-state reply leaves the missing level at 0 and is no failure.
  udp.Then(testing::ScriptedUDP::Reply({0}, Hex("01")));
  auto io = mcu.GetIOStates(api::Cap);
  ASSERT_TRUE(io.ok());
  EXPECT_EQ(*io, (model::IOStateRes{.Index = 1, .Level = 0}));

  udp.Then(testing::ScriptedUDP::Reply({0}, Cat({Hex("0A"), LE(2200, 2), LE(1920, 2)})));
  EXPECT_FALSE(mcu.GetTimingByInterfaceID({10}).ok());

  udp.Then(testing::ScriptedUDP::Reply({0}, Cat({Hex("00 01 00 E8 07 06 12"), Bytes(86, 0)})));
  auto info = mcu.DeviceCheckInfo({0, 1, 0});
  ASSERT_TRUE(info.ok()) << info.error().Text();
  EXPECT_EQ(info->Year, 2024);
  EXPECT_EQ(info->Day, 0x12);

  // Fewer than 93 bytes: the reader's error and a zeroed record.
  udp.Then(testing::ScriptedUDP::Reply({0}, Cat({Hex("00 01 00 E8 07"), Bytes(80, 1)})));
  info = mcu.DeviceCheckInfo({0, 1, 0});
  EXPECT_EQ(info.error().Text(), "DecodeUserData error: unexpected EOF ");
  EXPECT_EQ(*info, model::DeviceCheckInfo{});

  udp.Then(testing::ScriptedUDP::Reply({0}, Hex("01 00 00 00 00 00 01 78 56 34 12")));
  EXPECT_EQ(*mcu.GetFPGAFileAttr(), 1);
}

TEST_F(McuTest, TwoFrameOperationsReportEitherFailure) {
  udp.Then(zel::Error("low failed"));
  EXPECT_EQ(mcu.ResetIC().Text(), "low failed");
  EXPECT_EQ(udp.Sent().size(), 2u);  // the high level still goes out

  udp.Then(testing::ScriptedUDP::Reply({0}));
  udp.Then(zel::Error("group 1 failed"));
  EXPECT_EQ(mcu.SetFanSpeed(60).Text(), "group 1 failed");

  udp.Then(testing::ScriptedUDP::Reply({3}));  // error codes are not examined
  udp.Then(testing::ScriptedUDP::Reply({3}));
  EXPECT_FALSE(mcu.SetFanSpeed(60));
}

TEST_F(McuTest, TBarIsRefusedWhileTheUpgradeRuns) {
  ASSERT_FALSE(dc.SetData(datacenter::api::tag::DataCenterUpgradeFlag, true, {}).error());
  EXPECT_EQ(mcu.SendToMCUControlTBar(1).Text(),
            "upgrading ... , SendToMCUControlTBar do not send ,data ={Index:0 Enable:1}");
  EXPECT_TRUE(udp.Sent().empty());

  // Only a boolean true counts.
  ASSERT_FALSE(dc.SetData(datacenter::api::tag::DataCenterUpgradeFlag, int64_t{1}, {}).error());
  EXPECT_FALSE(mcu.SendToMCUControlTBar(1));
  ASSERT_FALSE(dc.DeleteData(datacenter::api::tag::DataCenterUpgradeFlag, {}));
  EXPECT_FALSE(mcu.SendToMCUControlTBar(1));
  EXPECT_EQ(udp.Sent().size(), 2u);
}

TEST_F(McuTest, PacketsAreTriedThreeTimes) {
  for (int i = 0; i < 3; ++i) udp.Then(testing::ScriptedUDP::Reply({3}));
  EXPECT_EQ(mcu.SendSinglePackage({.Index = 1, .RAM = zel::Bytes(Bytes(4, 0))}).Text(),
            "upgrade send img response code is not ok, code:3");
  EXPECT_EQ(udp.Sent().size(), 3u);

  testing::ScriptedUDP second;
  mcu.UDP.Set(&second);
  second.Then(zel::Error("mcu receive timeout, retry max times "));
  second.Then(testing::ScriptedUDP::Reply({0}));
  EXPECT_FALSE(mcu.SendSinglePackage({.Index = 2, .RAM = zel::Bytes(Bytes(4, 0))}));
  EXPECT_EQ(second.Sent().size(), 2u);
}

TEST_F(McuTest, TimeCodeIsTriedThreeTimesWithGrowingPauses) {
  for (int i = 0; i < 3; ++i) udp.Then(zel::Error("mcu receive timeout, retry max times "));
  model::TimeCodeInfo info;
  EXPECT_EQ(mcu.SetTimeCodeParam(info, true, true, true).Text(),
            "try 3 ,SetTimeCodeParam send message to mcu failed,err: mcu receive timeout, retry "
            "max times ");
  EXPECT_EQ(udp.Sent().size(), 3u);
  EXPECT_EQ(sleeps, (std::vector<int64_t>{1, 2, 3}));

  // An unreadable time sends nothing.
  info.TimeCodeStartEndTime.StartTime = "25:00:00";
  EXPECT_EQ(mcu.SetTimeCodeParam(info, true, true, true).Text(), "time param illegal ");
  EXPECT_EQ(udp.Sent().size(), 3u);
}

TEST(TimeCodeParser, ReadsHoursMinutesSecondsAndFrames) {
  struct Case {
    std::string text;
    std::optional<internal::TimeCode> want;  // nullopt: "time param illegal ..."
    std::string error = "time param illegal ";
  };
  const std::vector<Case> cases = {
      {"", internal::TimeCode{0, 0, 0, 0}},
      {"24:00:00", internal::TimeCode{24, 0, 0, 0}},
      {"10:20:30:15", internal::TimeCode{10, 20, 30, 15}},
      {"10:20:30:15:99", internal::TimeCode{10, 20, 30, 0}},
      {"1:2:3:300", internal::TimeCode{1, 2, 3, 300}},
      {"+1:2:3", internal::TimeCode{1, 2, 3, 0}},
      {"25:00:00", std::nullopt},
      {"10:60:00", std::nullopt},
      {"10:20", std::nullopt},
      {"-1:00:00", std::nullopt},
      {"1:2:-3:0", std::nullopt},
      {"aa:00:00", std::nullopt, "time param illegal strconv.Atoi: parsing \"aa\": invalid syntax"},
      {"1::3", std::nullopt, "time param illegal strconv.Atoi: parsing \"\": invalid syntax"},
      {"1:2:3:x", std::nullopt, "time param illegal strconv.Atoi: parsing \"x\": invalid syntax"},
      {"99999999999999999999:0:0", std::nullopt,
       "time param illegal strconv.Atoi: parsing \"99999999999999999999\": value out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = internal::ParseTimeCode(c.text);
    if (c.want) {
      ASSERT_TRUE(got.ok()) << got.error().Text();
      EXPECT_EQ(*got, *c.want);
    } else {
      EXPECT_EQ(got.error().Text(), c.error);
    }
  }
}

TEST_F(McuTest, TimeCodeProbeDecidesSupport) {
  udp.Then(zel::Error("mcu receive timeout, retry max times "));
  mcu.InitTimeCodeSupport();
  EXPECT_FALSE(mcu.SupportTimeCode());
  udp.Then(testing::ScriptedUDP::Reply({1}));
  mcu.InitTimeCodeSupport();
  EXPECT_FALSE(mcu.SupportTimeCode());
  udp.Then(testing::ScriptedUDP::Reply({0}));
  mcu.InitTimeCodeSupport();
  EXPECT_TRUE(mcu.SupportTimeCode());
  const auto sent = udp.Sent();
  EXPECT_EQ(sent.back().header.DeviceIndex, 2);
  EXPECT_EQ(sent.back().bodies[0].Data, Hex("02 01 00"));
}

TEST_F(McuTest, CopyWindowNeedsAScreenConfiguration) {
  EXPECT_TRUE(mcu.SetMcuSmartScreenCopyToMainScreen(1));  // no value under the tag
  protocol::config::ScreenConfig empty;
  ASSERT_FALSE(dc.SetData(datacenter::api::tag::DataCenterScreenXMLConfig, empty, {}).error());
  EXPECT_EQ(mcu.SetMcuSmartScreenCopyToMainScreen(1).Text(), " smartscreenConfig screen is nil");
  // Screens but no smart screen: window 0 with an all-zero rectangle.
  protocol::config::ScreenConfig noSmart;
  noSmart.Device.Screens = {protocol::config::Screen{}};
  ASSERT_FALSE(dc.SetData(datacenter::api::tag::DataCenterScreenXMLConfig, noSmart, {}).error());
  EXPECT_FALSE(mcu.SetMcuSmartScreenCopyToMainScreen(6));
  ASSERT_EQ(udp.Sent().size(), 1u);
  EXPECT_EQ(udp.Sent()[0].bodies[0].Data, Cat({Hex("00 06 00 01"), Bytes(32, 0)}));
}

}  // namespace
}  // namespace corvane::hwcontroller::trellum::mcu
