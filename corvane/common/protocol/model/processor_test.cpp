#include "corvane/common/protocol/model/processor.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvane::protocol::model {
namespace {

using binary::Bytes;

template <class T>
Bytes Write(const T& value) {
  binary::ByteWriter w;
  EXPECT_FALSE(binary::WriteFixed(w, value));
  return std::move(w).Take();
}

template <class T>
T Read(const Bytes& data) {
  binary::ByteReader r(data);
  T value{};
  EXPECT_FALSE(binary::ReadFixed(r, value));
  EXPECT_EQ(r.Remaining(), 0u);
  return value;
}

// Writes `value`, compares with `golden`, and reads `golden` back.
template <class T>
void ExpectLayout(const T& value, const Bytes& golden) {
  EXPECT_EQ(Write(value), golden);
  EXPECT_EQ(Read<T>(golden), value);
}

TEST(ProcessorLayoutTest, SourceTiming) {
  SourceTimingMcuData t;
  t.InterfaceID = 3;
  t.HTotal = 0x0898;
  t.HActive = 0x0780;
  t.HSync = 0x002C;
  t.HFrontPorch = 0x0058;
  t.VTotal = 0x0465;
  t.VActive = 0x0438;
  t.VSync = 0x0005;
  t.VFrontPorch = 0x0004;
  t.FreqX100 = 6000;
  t.HSyncPolarity = 1;
  t.VSyncPolarity = 0;
  t.PreDeNum = 9;
  ExpectLayout(t, Bytes{0x03, 0x98, 0x08, 0x80, 0x07, 0x2C, 0x00, 0x58, 0x00, 0x65, 0x04,
                        0x38, 0x04, 0x05, 0x00, 0x04, 0x00, 0x70, 0x17, 0x01, 0x00, 0x09});
  EXPECT_EQ(t.GetSignalState(), 1);
  t.FreqX100 = 0;
  EXPECT_EQ(t.GetSignalState(), 0);
  t.FreqX100 = 6000;
  t.VActive = 0;
  EXPECT_EQ(t.GetSignalState(), 0);
}

TEST(ProcessorLayoutTest, SmallReportsAndRequests) {
  ExpectLayout(IOStateReq{1}, Bytes{0x01});
  ExpectLayout(IOStateRes{1, 1}, Bytes{0x01, 0x01});
  ExpectLayout(ICIO{2, 0}, Bytes{0x02, 0x00});
  ExpectLayout(MCUTimingQueryData{7}, Bytes{0x07});
  ExpectLayout(BarPositionMcu{1, 0x0FFF}, Bytes{0x01, 0xFF, 0x0F});
  ExpectLayout(McuBarData{2, 0x1234}, Bytes{0x02, 0x34, 0x12});
  ExpectLayout(KnobMCUData{4, 0x0102, 0xA1B2C3D4}, Bytes{0x04, 0x02, 0x01, 0xD4, 0xC3, 0xB2, 0xA1});
  ExpectLayout(LockTBarMcuData{0, 1}, Bytes{0x00, 0x01});
  ExpectLayout(FanSpeed{1, 80}, Bytes{0x01, 0x50});
  ExpectLayout(DeviceCheckInfoRequest{0, SectionTypeOfPower, 2}, Bytes{0x00, 0x06, 0x02});
  ExpectLayout(DeviceControl{0, 1, 0, HWCmdRestart}, Bytes{0x00, 0x01, 0x00, 0x02});
  ExpectLayout(UpgradeDescribe{0x00012345, UpgradeFileTypeFpga, UpgradeFileIndexTimeCode},
               Bytes{0x45, 0x23, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00});
  ExpectLayout(FileZoneReceiveReq{0x300, 64},
               Bytes{0x00, 0x03, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00});
}

TEST(ProcessorLayoutTest, DeviceInformationReplies) {
  Bytes info = {0x00, 0x01, 0x02, 0xE8, 0x07, 12, 31, 23, 59, 58, 0xE7, 0x03, 0x05};
  info.resize(93, 0xAA);
  DeviceCheckInfo want{0, 1, 2, 2024, 12, 31, 23, 59, 58, 999, 5, {}};
  want.Reserve.fill(0xAA);
  ExpectLayout(want, info);

  DevicePowerInfo power;
  power.DeviceIndex = 1;
  power.SectionType = SectionTypeOfPower;
  power.SectionIndex = 0;
  power.Company = {'A', 'c', 'm', 'e'};
  power.Version = {'V', '1', '.', '2'};
  power.InputVol = 0x0102;
  power.OutputVol = 0x0304;
  power.InputCur = 0x0506;
  power.OutputCur = 0x0708;
  Bytes golden = {0x01, 0x06, 0x00, 'A', 'c', 'm', 'e'};
  golden.resize(16, 0);
  golden.insert(golden.end(), {'V', '1', '.', '2'});
  golden.resize(32, 0);
  golden.insert(golden.end(), {0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07});
  ASSERT_EQ(golden.size(), 40u);
  ExpectLayout(power, golden);
}

TEST(ProcessorLayoutTest, Lights) {
  ExpectLayout(LightMcu{3, 1, 200, 0x11, 0x22, 0x33, 500, 0x0102},
               Bytes{0x03, 0x01, 0xC8, 0x11, 0x22, 0x33, 0xF4, 0x01, 0x02, 0x01});
  ExpectLayout(MultiLightControlMCU{0x8000000000000101ULL, 1, 50, 255, 0, 7, 300, 0},
               Bytes{0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x01, 0x32, 0xFF, 0x00, 0x07,
                     0x2C, 0x01, 0x00, 0x00});
}

TEST(ProcessorLayoutTest, SmartScreen) {
  SmartScreenSourceLayoutParam p{0, 2, 0, 1, -10, 20, 1920, 1080, -1, 0, 3840, 2160};
  ExpectLayout(p, Bytes{0x00, 0x02, 0x00, 0x01,                          //
                        0xF6, 0xFF, 0xFF, 0xFF, 0x14, 0x00, 0x00, 0x00,  //
                        0x80, 0x07, 0x00, 0x00, 0x38, 0x04, 0x00, 0x00,  //
                        0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,  //
                        0x00, 0x0F, 0x00, 0x00, 0x70, 0x08, 0x00, 0x00});
  // The u32 register address sits unaligned at offset 1.
  ExpectLayout(SmartScreenCloseLogoParam{1, 0x0000A0B0, 1, 0},
               Bytes{0x01, 0xB0, 0xA0, 0x00, 0x00, 0x01, 0x00, 0x00});

  SourceState s{};
  s.MVR1State = 1;
  s.KeyScreenState = 1;
  s.MVR1H = 1920;
  s.MVR1V = 1080;
  s.MVR1F = 60;
  s.KeyScreenF = 0x0203;
  const Bytes golden = Write(s);
  ASSERT_EQ(golden.size(), 35u);
  EXPECT_EQ(golden[0], 1);
  EXPECT_EQ(golden[4], 1);
  EXPECT_EQ((Bytes{golden.begin() + 5, golden.begin() + 11}),
            (Bytes{0x80, 0x07, 0x38, 0x04, 0x3C, 0x00}));
  EXPECT_EQ(golden[33], 0x03);
  EXPECT_EQ(golden[34], 0x02);
  EXPECT_EQ(Read<SourceState>(golden), s);
}

TEST(ProcessorLayoutTest, TimeCode) {
  MCUTimeCodeParam p{0,  1,  2,  3, 4, 1, 0, {1, 2, 3, 4}, 10, 20, 30, 24, {5, 6, 7, 8},
                     11, 21, 31, 0};
  ExpectLayout(p,
               Bytes{0, 1, 2, 3, 4, 1, 0, 1, 2, 3, 4, 10, 20, 30, 24, 5, 6, 7, 8, 11, 21, 31, 0});
  MCUReportTime t{2, 1, 1, 3, 0, {9, 8, 7, 6}, 23, 59, 59, 29};
  ExpectLayout(t, Bytes{2, 1, 1, 3, 0, 9, 8, 7, 6, 23, 59, 59, 29});
}

TEST(ProcessorLayoutTest, FpgaState) {
  FpgaState s{};
  s.Temperature = 0x9A3C;
  s.VoltageVccInt = 0x5555;
  s.VoltageVccAux = 0x9999;
  s.VoltageVccBram = 0x5556;
  s.Version = {1, 2, 3, 4};
  s.VideoVirsionSprint = 5;
  s.VideoVirsionTest = 6;
  s.DateYear = 24;
  s.DateMonth = 6;
  s.DateDay = 30;
  s.DateHour = 12;
  s.DDRState = 1;
  s.ClockSignal = 1;
  s.ClockFrequency = 148500000;
  s.RGMIISignal = 1;
  s.RGMIIClock = {0x10, 0x20, 0x30, 0x40};
  s.PLLLock = 1;
  s.InBistBegin = 0;
  s.InBistLoopEn = 1;
  s.OutBistStatus = 2;
  s.OutBistLoopNum = 0x0A0B;
  s.OutBistLoopErr = 0x0C0D;
  // OutBistLoopNum starts at offset 33, directly behind OutBistStatus.
  ExpectLayout(s, Bytes{0x3C, 0x9A, 0x55, 0x55, 0x99, 0x99, 0x56, 0x55, 1,    2,    3,    4, 5,
                        6,    24,   6,    30,   12,   1,    1,    0x20, 0xEE, 0xD9, 0x08, 1, 0x10,
                        0x20, 0x30, 0x40, 1,    0,    1,    2,    0x0B, 0x0A, 0x0D, 0x0C});
}

TEST(ProcessorLayoutTest, FpgaSelfCheckEmbedsVersion) {
  FPGASelfCheckInfo s{};
  s.DeviceTemperature = 0x0102;
  s.DeviceVoltage = 0x0304;
  s.VccAux = 0x0506;
  s.VccBram = 0x0708;
  s.FPGAVersionInfo = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  s.DDRState = 1;
  s.OutBistStatus = 2;
  s.OutBistLoopNum = {0xAA, 0xBB};
  s.OutBistLoopErr = {0xCC, 0xDD};
  s.SrcCStable = 1;
  s.SrcDStable = 0;
  ExpectLayout(s, Bytes{0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07, 10,   11,   12,   13, 14,
                        15,   16,   17,   18,   19,   1,    2,    0xAA, 0xBB, 0xCC, 0xDD, 1,  0});
}

TEST(ProcessorLayoutTest, KvmReports) {
  ExpectLayout(KVMMouseControl{1, 0x0780, 0x0438, 0xFF}, Bytes{0x01, 0x80, 0x07, 0x38, 0x04, 0xFF});
  ExpectLayout(KeyboardControl{0x02, 0, {0x04, 0x05, 0, 0, 0, 0}},
               Bytes{0x02, 0x00, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00});
}

TEST(ProcessorLayoutTest, ZoneReply) {
  FileZoneReceiveRes res{};
  res.Addr = 0x300;
  res.Len = 3;
  res.RAM[0] = 'S';
  res.RAM[1] = 'N';
  res.RAM[254] = 0xEE;
  Bytes golden = {0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 'S', 'N'};
  golden.resize(263, 0);
  golden[262] = 0xEE;
  ExpectLayout(res, golden);
}

TEST(ProcessorLayoutTest, ShortInputFailsAndLeavesRecord) {
  const Bytes short_timing(21, 0x11);
  binary::ByteReader r(short_timing);
  SourceTimingMcuData t;
  t.InterfaceID = 9;
  EXPECT_TRUE(binary::ReadFixed(r, t));
  EXPECT_EQ(t.InterfaceID, 9);

  const Bytes none;
  binary::ByteReader empty(none);
  FanSpeed f;
  EXPECT_TRUE(binary::ReadFixed(empty, f));
}

TEST(UpgradeSinglePackageTest, IndexThenBytes) {
  UpgradeSinglePackage p;
  p.Index = 0x01020304;
  p.RAM = zel::Bytes{0xDE, 0xAD, 0xBE, 0xEF};
  const Bytes wire = p.Encode();
  EXPECT_EQ(wire, (Bytes{0x04, 0x03, 0x02, 0x01, 0xDE, 0xAD, 0xBE, 0xEF}));
  auto back = UpgradeSinglePackage::Decode(wire);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->Index, p.Index);
  EXPECT_EQ(back->RAM.vec(), p.RAM.vec());

  auto only_index = UpgradeSinglePackage::Decode(Bytes{1, 0, 0, 0});
  ASSERT_TRUE(only_index.ok());
  EXPECT_EQ(only_index->Index, 1u);
  EXPECT_TRUE(only_index->RAM.empty());

  EXPECT_FALSE(UpgradeSinglePackage::Decode(Bytes{1, 0, 0}).ok());
}

}  // namespace
}  // namespace corvane::protocol::model
