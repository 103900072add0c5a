#include "corvane/plugin/hwcontroller/trellum/fpga/fpga.h"

#include <gtest/gtest.h>

#include "corvane/plugin/hwcontroller/trellum/testing/fakes.h"
#include "corvane/plugin/hwcontroller/trellum/testing/hex.h"

namespace corvane::hwcontroller::trellum::fpga {
namespace {

using testing::Hex;
using testing::ScriptedUDP;
using Bytes = std::vector<uint8_t>;

class FpgaTest : public ::testing::Test {
 protected:
  FpgaTest() { fpga.UDP.Set(&udp); }
  Manager fpga;
  ScriptedUDP udp;
};

TEST_F(FpgaTest, RequestsCarryTheirCodesAndData) {
  struct Case {
    const char* name;
    std::function<void(Manager&)> call;
    uint32_t code;
    int64_t mode;
    Bytes data;
  };
  const std::vector<Case> cases = {
      {"metric", [](Manager& m) { (void)m.GetFPGAMetric(); }, 0x000B0000, 0, Bytes(37, 0)},
      {"self-check", [](Manager& m) { (void)m.GetFPGASelfCheckInfo(); }, 0x000B0000, 0,
       Bytes(26, 0)},
      {"sources", [](Manager& m) { (void)m.GetFPGASmartScreenSource(); }, 0x000B1000, 0,
       Bytes(35, 0)},
      {"osd keeps the low byte", [](Manager& m) { (void)m.SetFPGASmartScreenOsd(256); }, 0x00201000,
       1, Hex("00")},
      {"osd on", [](Manager& m) { (void)m.SetFPGASmartScreenOsd(1); }, 0x00201000, 1, Hex("01")},
      {"no-signal picture", [](Manager& m) { (void)m.SetNoSignal(7); }, 0x00201020, 1, Hex("07")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedUDP fresh;
    fpga.UDP.Set(&fresh);
    c.call(fpga);
    auto sent = fresh.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header.Code, c.code);
    EXPECT_EQ(sent[0].header.DeviceType, 0);
    EXPECT_EQ(sent[0].header.DeviceIndex, 0);
    EXPECT_EQ(sent[0].header.PackageMode, c.mode);
    EXPECT_EQ(sent[0].header.IsNeedReply, 1);
    ASSERT_EQ(sent[0].bodies.size(), 1u);
    EXPECT_EQ(sent[0].bodies[0].CommandCode, c.code);
    EXPECT_EQ(sent[0].bodies[0].Data, c.data);
  }
}

TEST_F(FpgaTest, FailuresReadAsTheirTexts) {
  struct Case {
    const char* name;
    zel::Result<protocol::udp::Frame> reply;
    std::function<zel::Error(Manager&)> call;
    std::string text;
  };
  const zel::Error x("fpga receive timeout");
  const std::vector<Case> cases = {
      {"metric send", x, [](Manager& m) { return m.GetFPGAMetric().error(); },
       "GetFPGAMetric fpga SendMessage err :fpga receive timeout"},
      {"metric folds both bodies", ScriptedUDP::Reply({1, 2}),
       [](Manager& m) { return m.GetFPGAMetric().error(); },
       "GetFPGAMetric fpga WriteMessage errcode :3"},
      {"osd code", ScriptedUDP::Reply({4}),
       [](Manager& m) { return m.SetFPGASmartScreenOsd(1).error(); },
       "SetFPGASmartScreenOsd fpga WriteMessage errcode :4"},
      {"no-signal send", x, [](Manager& m) { return m.SetNoSignal(1); },
       "SetNoSignal fpga SendMessage err :fpga receive timeout"},
      {"no-signal code", ScriptedUDP::Reply({}), [](Manager& m) { return m.SetNoSignal(1); },
       "SetNoSignal fpga WriteMessage errcode :1"},
      {"sources send", x, [](Manager& m) { return m.GetFPGASmartScreenSource().error(); },
       "GetFPGASmartScreenSource fpga WriteMessage err :fpga receive timeout"},
      {"sources without body", ScriptedUDP::Reply({}),
       [](Manager& m) { return m.GetFPGASmartScreenSource().error(); },
       "GetFPGASmartScreenSource response failed"},
      {"sources first body", ScriptedUDP::Reply({5, 0}),
       [](Manager& m) { return m.GetFPGASmartScreenSource().error(); },
       "GetFPGASmartScreenSource fpga WriteMessage errcode :5"},
      {"sources judge the first body only", ScriptedUDP::Reply({0, 5}),
       [](Manager& m) { return m.GetFPGASmartScreenSource().error(); }, ""},
      {"self-check send unchanged", x, [](Manager& m) { return m.GetFPGASelfCheckInfo().error(); },
       "fpga receive timeout"},
      {"self-check code", ScriptedUDP::Reply({2}),
       [](Manager& m) { return m.GetFPGASelfCheckInfo().error(); },
       "get fpga response error code:2"},
      {"self-check short", ScriptedUDP::Reply({0}, Bytes(20, 1)),
       [](Manager& m) { return m.GetFPGASelfCheckInfo().error(); },
       "DecodeUserData error: unexpected EOF "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedUDP fresh;
    fresh.Then(c.reply);
    fpga.UDP.Set(&fresh);
    EXPECT_EQ(c.call(fpga).Text(), c.text);
  }
}

TEST_F(FpgaTest, SelfCheckRecordIsDecodedOrZeroed) {
  Bytes data = Hex("9A 00 55 00 99 00 55 00 01 02 03 04 05 06 18 06 12 0A 01 00 00 00 00 00 01 01");
  udp.Then(ScriptedUDP::Reply({0}, data));
  auto info = fpga.GetFPGASelfCheckInfo();
  ASSERT_TRUE(info.ok()) << info.error().Text();
  EXPECT_EQ(info->DeviceTemperature, 0x9A);
  EXPECT_EQ(info->FPGAVersionInfo.VersionYear, 0x18);
  EXPECT_EQ(info->SrcDStable, 1);

  udp.Then(ScriptedUDP::Reply({0}, Bytes(20, 1)));
  info = fpga.GetFPGASelfCheckInfo();
  EXPECT_FALSE(info.ok());
  EXPECT_EQ(*info, protocol::model::FPGASelfCheckInfo{});
}

}  // namespace
}  // namespace corvane::hwcontroller::trellum::fpga
