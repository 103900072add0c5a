// The MCU command set (object "hwcontroller.trellum.mcu"): the one object
// through which the services command the console's main MCU (index 0), MIDI
// MCU (1) and time-code MCU (2). Every operation sends one or two request
// frames through the UDP transport, which serialises MCU requests and applies
// the time-outs and tries.
//
//   zel::Inject<corvane::hwcontroller::trellum::mcu::api::IMcu> Mcu{
//       this, "hwcontroller.trellum.mcu"};
//   if (zel::Error err = Mcu->SetFanSpeed(60)) ...;
//   auto pos = Mcu->GetBarPosition(0);           // *pos: the T-bar position
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "corvane/common/protocol/model/processor.h"
#include "corvane/common/protocol/model/smartscreen.h"
#include "zel/record.h"
#include "zel/result.h"

namespace corvane::hwcontroller::trellum::mcu::api {

constexpr std::string_view ComponentID = "go.corvane.hwcontroller.trellum.mcu";
constexpr std::string_view ObjectName = "hwcontroller.trellum.mcu";

// The inputs the main MCU reports, and their levels.
using MCUIOIndex = uint8_t;
inline constexpr MCUIOIndex PowerBtn = 0;
inline constexpr MCUIOIndex Cap = 1;
inline constexpr MCUIOIndex Power0 = 2;
inline constexpr MCUIOIndex Power1 = 3;
inline constexpr uint8_t LevelLow = 0;
inline constexpr uint8_t LevelHigh = 1;

// Command codes.
inline constexpr uint32_t CodeHandshake = 0x00000000;
inline constexpr uint32_t CodeDeviceCheckInfo = 0x00000001;
inline constexpr uint32_t CodeHWControl = 0x00000005;
inline constexpr uint32_t CodeSourceTiming = 0x01000300;
inline constexpr uint32_t CodeUpgradeDescribe = 0x02000100;
inline constexpr uint32_t CodeFPGAFileAttr = 0x02000101;
inline constexpr uint32_t CodeUpgradePackage = 0x02000400;
inline constexpr uint32_t CodeFileZoneReceive = 0x02000401;
inline constexpr uint32_t CodeScreenSource = 0x40000000;
inline constexpr uint32_t CodeFPGARegister = 0xA0000000;
inline constexpr uint32_t CodeTimeCodeParam = 0xE0000000;
inline constexpr uint32_t CodeTimeCodeReport = 0xE0000001;
inline constexpr uint32_t CodeMouse = 0xE1000000;
inline constexpr uint32_t CodeKeyboard = 0xE1000002;
inline constexpr uint32_t CodeLight = 0xF0000000;
inline constexpr uint32_t CodeMultiLight = 0xF0000001;
inline constexpr uint32_t CodeResetIC = 0xF1000000;
inline constexpr uint32_t CodeIOState = 0xF1001000;
inline constexpr uint32_t CodeFanSpeed = 0xF3000000;
inline constexpr uint32_t CodeKnobReport = 0xF3010000;
inline constexpr uint32_t CodeBarPosition = 0xF3020000;
inline constexpr uint32_t CodeLockTBar = 0xF3020001;
inline constexpr uint32_t CodeCalibrationBar = 0xF3020002;
inline constexpr uint32_t CodeTakeOver = 0xF3020003;
inline constexpr uint32_t CodeKeyStateReport = 0x00060000;
inline constexpr uint32_t CodeInputSourceReport = 0x000B1000;

// The T-bar calibration request.
struct BarCalibration {
  uint8_t Index = 0;
  uint16_t Max = 0;
  uint16_t Min = 0;

  bool operator==(const BarCalibration&) const = default;
  static constexpr std::string_view TypeName = "mcu.BarCalibration";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Index", &BarCalibration::Index, ""),
                      zel::Field("Max", &BarCalibration::Max, ""),
                      zel::Field("Min", &BarCalibration::Min, "")};
  }
};

// The T-bar take-over request.
struct TakeOver {
  uint8_t Index = 0;
  uint8_t Mode = 0;
  uint8_t Position = 0;

  bool operator==(const TakeOver&) const = default;
  static constexpr std::string_view TypeName = "mcu.TakeOver";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Index", &TakeOver::Index, ""),
                      zel::Field("Mode", &TakeOver::Mode, ""),
                      zel::Field("Position", &TakeOver::Position, "")};
  }
};

// The FPGA file attribute request and reply.
struct FPGAFileAttrReq {
  uint32_t FileType = 1;
  uint16_t FileIndex = 0;

  bool operator==(const FPGAFileAttrReq&) const = default;
  static constexpr std::string_view TypeName = "mcu.FPGAFileAttrReq";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("FileType", &FPGAFileAttrReq::FileType, ""),
                      zel::Field("FileIndex", &FPGAFileAttrReq::FileIndex, "")};
  }
};

struct FPGAFileAttrRes {
  uint32_t FileType = 0;
  uint16_t FileIndex = 0;
  uint8_t Integrity = 0;  // 1: the file is intact
  uint32_t Checksum = 0;

  bool operator==(const FPGAFileAttrRes&) const = default;
  static constexpr std::string_view TypeName = "mcu.FPGAFileAttrRes";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("FileType", &FPGAFileAttrRes::FileType, ""),
                      zel::Field("FileIndex", &FPGAFileAttrRes::FileIndex, ""),
                      zel::Field("Integrity", &FPGAFileAttrRes::Integrity, ""),
                      zel::Field("Checksum", &FPGAFileAttrRes::Checksum, "")};
  }
};

class IMcu {
 public:
  virtual ~IMcu() = default;

  virtual zel::Error CalibrationBar(uint8_t index, uint16_t max, uint16_t min) = 0;
  virtual zel::Error CloseMCUScreenSource(int64_t index) = 0;
  virtual zel::Error CloseSmartScreenLogo() = 0;
  virtual zel::Result<protocol::model::DeviceCheckInfo> DeviceCheckInfo(
      const protocol::model::DeviceCheckInfoRequest& req) = 0;
  virtual zel::Result<protocol::model::DevicePowerInfo> DevicePowerInfo(
      const protocol::model::DeviceCheckInfoRequest& req) = 0;
  virtual zel::Result<protocol::model::FileZoneReceiveRes> FileZoneReceive(
      protocol::model::FileZoneReceiveReq param) = 0;
  virtual zel::Result<int64_t> GetBarPosition(uint8_t index) = 0;
  virtual zel::Result<uint8_t> GetFPGAFileAttr() = 0;
  virtual zel::Result<protocol::model::IOStateRes> GetIOStates(MCUIOIndex index) = 0;
  virtual zel::Result<protocol::model::SourceTimingMcuData> GetTimingByInterfaceID(
      protocol::model::MCUTimingQueryData req) = 0;
  virtual zel::Error HWControl(int64_t sectionType, int64_t sectionIndex, int64_t cmd) = 0;
  virtual zel::Error KeyboardControl(protocol::model::KeyboardControl param) = 0;
  virtual zel::Error MouseControl(protocol::model::KVMMouseControl param) = 0;
  virtual zel::Error ResetIC() = 0;
  virtual zel::Error SendSinglePackage(protocol::model::UpgradeSinglePackage pkg) = 0;
  virtual zel::Error SendTakeOverInfo(int64_t index, int64_t mode, int64_t position) = 0;
  virtual zel::Error SendToMCUControlTBar(uint8_t enable) = 0;
  virtual zel::Error SendUpgradeDescribe(protocol::model::UpgradeDescribe describe) = 0;
  virtual zel::Error SetFanSpeed(uint8_t ratio) = 0;
  virtual zel::Error SetMcuLight(std::vector<protocol::model::LightMcu> lightMcu,
                                 int64_t deviceIndex) = 0;
  virtual zel::Error SetMcuMultiLightControl(protocol::model::MultiLightControlMCU param,
                                             int64_t deviceIndex) = 0;
  virtual zel::Error SetMcuScreenSource(int64_t index, int64_t sourceID,
                                        protocol::model::LayerParam enable) = 0;
  virtual zel::Error SetMcuSmartScreenCopyToMainScreen(int64_t sourceID) = 0;
  virtual zel::Error SetTimeCodeParam(protocol::model::TimeCodeInfo info, bool controlValid,
                                      bool typeValid, bool paramValid) = 0;
  virtual bool SupportTimeCode() = 0;
};

}  // namespace corvane::hwcontroller::trellum::mcu::api
