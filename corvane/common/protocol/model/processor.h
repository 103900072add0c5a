// The data of device-frame request bodies between the main program and the
// console's FPGA and MCUs: requests, replies and the reports the processors
// start themselves.
//
// Every record here except UpgradeSinglePackage and McuConnMechanism has a
// fixed-size layout: little-endian, the fields one after the other in
// declaration order, without padding. Read and write them with
// binary::ReadFixed / binary::WriteFixed; never reorder their fields. Their
// wire sizes are checked in processor.cpp (at compile time, once, rather than
// in every unit that includes this header).
//
//   binary::ByteReader r(body.Data);
//   model::SourceTimingMcuData timing;
//   if (zel::Error err = binary::ReadFixed(r, timing)) ...
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

#include "corvane/common/protocol/binary/byte_io.h"
#include "corvane/common/protocol/binary/layout.h"
#include "zel/record.h"
#include "zel/result.h"

namespace corvane::protocol::model {

// ---- Processor inputs ------------------------------------------------------------

// The request of the input-state query (command 0xF1001000).
struct IOStateReq {
  uint8_t Index = 0;

  bool operator==(const IOStateReq&) const = default;
  static constexpr std::string_view TypeName = "model.IOStateReq";
  static constexpr auto Fields() { return std::tuple{zel::Field("Index", &IOStateReq::Index, "")}; }
};

// Its reply.
struct IOStateRes {
  uint8_t Index = 0;
  uint8_t Level = 0;

  bool operator==(const IOStateRes&) const = default;
  static constexpr std::string_view TypeName = "model.IOStateRes";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Index", &IOStateRes::Index, ""),
        zel::Field("Level", &IOStateRes::Level, ""),
    };
  }
};

// An input's index and level.
struct ICIO {
  uint8_t Index = 0;
  uint8_t Level = 0;

  bool operator==(const ICIO&) const = default;
  static constexpr std::string_view TypeName = "model.ICIO";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Index", &ICIO::Index, ""),
        zel::Field("Level", &ICIO::Level, ""),
    };
  }
};

// ---- Input timing ------------------------------------------------------------------

// The request of the timing query of one input interface (command 0x01000300).
struct MCUTimingQueryData {
  uint8_t InterfaceID = 0;

  bool operator==(const MCUTimingQueryData&) const = default;
  static constexpr std::string_view TypeName = "model.MCUTimingQueryData";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("InterfaceID", &MCUTimingQueryData::InterfaceID, "")};
  }
};

// The reply of the timing query and the report of a timing change.
// FreqX100 is the frame rate times 100.
struct SourceTimingMcuData {
  uint8_t InterfaceID = 0;
  uint16_t HTotal = 0;
  uint16_t HActive = 0;
  uint16_t HSync = 0;
  uint16_t HFrontPorch = 0;
  uint16_t VTotal = 0;
  uint16_t VActive = 0;
  uint16_t VSync = 0;
  uint16_t VFrontPorch = 0;
  uint16_t FreqX100 = 0;
  uint8_t HSyncPolarity = 0;
  uint8_t VSyncPolarity = 0;
  uint8_t PreDeNum = 0;

  // 1 (Signal) when HActive, VActive and FreqX100 are all non-zero, else 0
  // (NoSignal).
  int64_t GetSignalState() const { return HActive != 0 && VActive != 0 && FreqX100 != 0 ? 1 : 0; }

  bool operator==(const SourceTimingMcuData&) const = default;
  static constexpr std::string_view TypeName = "model.SourceTimingMcuData";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("InterfaceID", &SourceTimingMcuData::InterfaceID, ""),
        zel::Field("HTotal", &SourceTimingMcuData::HTotal, ""),
        zel::Field("HActive", &SourceTimingMcuData::HActive, ""),
        zel::Field("HSync", &SourceTimingMcuData::HSync, ""),
        zel::Field("HFrontPorch", &SourceTimingMcuData::HFrontPorch, ""),
        zel::Field("VTotal", &SourceTimingMcuData::VTotal, ""),
        zel::Field("VActive", &SourceTimingMcuData::VActive, ""),
        zel::Field("VSync", &SourceTimingMcuData::VSync, ""),
        zel::Field("VFrontPorch", &SourceTimingMcuData::VFrontPorch, ""),
        zel::Field("FreqX100", &SourceTimingMcuData::FreqX100, ""),
        zel::Field("HSyncPolarity", &SourceTimingMcuData::HSyncPolarity, ""),
        zel::Field("VSyncPolarity", &SourceTimingMcuData::VSyncPolarity, ""),
        zel::Field("PreDeNum", &SourceTimingMcuData::PreDeNum, ""),
    };
  }
};

// ---- T-bar, faders and knobs ---------------------------------------------------------

// The reply of the bar-position query (command 0xF3020000).
struct BarPositionMcu {
  uint8_t Index = 0;
  uint16_t Position = 0;

  bool operator==(const BarPositionMcu&) const = default;
  static constexpr std::string_view TypeName = "model.BarPositionMcu";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Index", &BarPositionMcu::Index, ""),
        zel::Field("Position", &BarPositionMcu::Position, ""),
    };
  }
};

// One bar's reported value.
struct McuBarData {
  uint8_t Index = 0;
  uint16_t ADCValue = 0;

  bool operator==(const McuBarData&) const = default;
  static constexpr std::string_view TypeName = "model.McuBarData";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Index", &McuBarData::Index, ""),
        zel::Field("ADCValue", &McuBarData::ADCValue, ""),
    };
  }
};

// One knob's reported value and tick (report 0xF3010000).
struct KnobMCUData {
  uint8_t Index = 0;
  uint16_t ADCValue = 0;
  uint32_t Tick = 0;

  bool operator==(const KnobMCUData&) const = default;
  static constexpr std::string_view TypeName = "model.KnobMCUData";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Index", &KnobMCUData::Index, ""),
        zel::Field("ADCValue", &KnobMCUData::ADCValue, ""),
        zel::Field("Tick", &KnobMCUData::Tick, ""),
    };
  }
};

// A bar's lock switch.
struct LockTBarMcuData {
  uint8_t Index = 0;
  uint8_t Enable = 0;

  bool operator==(const LockTBarMcuData&) const = default;
  static constexpr std::string_view TypeName = "model.LockTBarMcuData";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Index", &LockTBarMcuData::Index, ""),
        zel::Field("Enable", &LockTBarMcuData::Enable, ""),
    };
  }
};

// ---- Fans ------------------------------------------------------------------------------

// One fan group's speed ratio (command 0xF3000000, one body per group).
struct FanSpeed {
  uint8_t Index = 0;
  uint8_t Ratio = 0;

  bool operator==(const FanSpeed&) const = default;
  static constexpr std::string_view TypeName = "model.FanSpeed";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Index", &FanSpeed::Index, ""),
        zel::Field("Ratio", &FanSpeed::Ratio, ""),
    };
  }
};

// ---- Device information and control ------------------------------------------------------

// Section types.
inline constexpr uint8_t SectionTypeOfARM = 0;
inline constexpr uint8_t SectionTypeOfMCU = 1;
inline constexpr uint8_t SectionTypeOfFPGA = 2;
inline constexpr uint8_t SectionTypeOfInterface = 3;
inline constexpr uint8_t SectionTypeOfEMMC = 4;
inline constexpr uint8_t SectionTypeOfFlash = 5;
inline constexpr uint8_t SectionTypeOfPower = 6;
// Version kinds.
inline constexpr uint8_t VersionOfArm = 0;
inline constexpr uint8_t VersionOfMcu = 1;
inline constexpr uint8_t VersionOfFpga = 2;
inline constexpr uint8_t VersionOfIC = 3;

// The request of the device-information and power-information queries
// (command 1).
struct DeviceCheckInfoRequest {
  uint8_t DeviceIndex = 0;
  uint8_t SectionType = 0;
  uint8_t SectionIndex = 0;

  bool operator==(const DeviceCheckInfoRequest&) const = default;
  static constexpr std::string_view TypeName = "model.DeviceCheckInfoRequest";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("DeviceIndex", &DeviceCheckInfoRequest::DeviceIndex, ""),
        zel::Field("SectionType", &DeviceCheckInfoRequest::SectionType, ""),
        zel::Field("SectionIndex", &DeviceCheckInfoRequest::SectionIndex, ""),
    };
  }
};

// The device-information reply: a date and time, a type and 80 reserved bytes.
struct DeviceCheckInfo {
  uint8_t DeviceIndex = 0;
  uint8_t SectionType = 0;
  uint8_t SectionIndex = 0;
  uint16_t Year = 0;
  uint8_t Month = 0;
  uint8_t Day = 0;
  uint8_t Hour = 0;
  uint8_t Minute = 0;
  uint8_t Second = 0;
  uint16_t Msec = 0;
  uint8_t Type = 0;
  std::array<uint8_t, 80> Reserve{};

  bool operator==(const DeviceCheckInfo&) const = default;
  static constexpr std::string_view TypeName = "model.DeviceCheckInfo";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("DeviceIndex", &DeviceCheckInfo::DeviceIndex, ""),
        zel::Field("SectionType", &DeviceCheckInfo::SectionType, ""),
        zel::Field("SectionIndex", &DeviceCheckInfo::SectionIndex, ""),
        zel::Field("Year", &DeviceCheckInfo::Year, ""),
        zel::Field("Month", &DeviceCheckInfo::Month, ""),
        zel::Field("Day", &DeviceCheckInfo::Day, ""),
        zel::Field("Hour", &DeviceCheckInfo::Hour, ""),
        zel::Field("Minute", &DeviceCheckInfo::Minute, ""),
        zel::Field("Second", &DeviceCheckInfo::Second, ""),
        zel::Field("Msec", &DeviceCheckInfo::Msec, ""),
        zel::Field("Type", &DeviceCheckInfo::Type, ""),
        zel::Field("Reserve", &DeviceCheckInfo::Reserve, ""),
    };
  }
};

// The power-information reply.
struct DevicePowerInfo {
  uint8_t DeviceIndex = 0;
  uint8_t SectionType = 0;
  uint8_t SectionIndex = 0;
  std::array<uint8_t, 13> Company{};
  std::array<uint8_t, 16> Version{};
  uint16_t InputVol = 0;
  uint16_t OutputVol = 0;
  uint16_t InputCur = 0;
  uint16_t OutputCur = 0;

  bool operator==(const DevicePowerInfo&) const = default;
  static constexpr std::string_view TypeName = "model.DevicePowerInfo";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("DeviceIndex", &DevicePowerInfo::DeviceIndex, ""),
        zel::Field("SectionType", &DevicePowerInfo::SectionType, ""),
        zel::Field("SectionIndex", &DevicePowerInfo::SectionIndex, ""),
        zel::Field("Company", &DevicePowerInfo::Company, ""),
        zel::Field("Version", &DevicePowerInfo::Version, ""),
        zel::Field("InputVol", &DevicePowerInfo::InputVol, ""),
        zel::Field("OutputVol", &DevicePowerInfo::OutputVol, ""),
        zel::Field("InputCur", &DevicePowerInfo::InputCur, ""),
        zel::Field("OutputCur", &DevicePowerInfo::OutputCur, ""),
    };
  }
};

// Hardware commands of DeviceControl::Cmd.
inline constexpr uint8_t HWCmdExitStandby = 0;
inline constexpr uint8_t HWCmdGoStandby = 1;
inline constexpr uint8_t HWCmdRestart = 2;
inline constexpr uint8_t HWCmdForbidSkip = 3;

// A hardware command (command 5).
struct DeviceControl {
  uint8_t DeviceIndex = 0;
  uint8_t SectionType = 0;
  uint8_t SectionIndex = 0;
  uint8_t Cmd = 0;

  bool operator==(const DeviceControl&) const = default;
  static constexpr std::string_view TypeName = "model.DeviceControl";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("DeviceIndex", &DeviceControl::DeviceIndex, ""),
        zel::Field("SectionType", &DeviceControl::SectionType, ""),
        zel::Field("SectionIndex", &DeviceControl::SectionIndex, ""),
        zel::Field("Cmd", &DeviceControl::Cmd, ""),
    };
  }
};

// ---- Files and firmware --------------------------------------------------------------------

// File types.
inline constexpr uint32_t UpgradeFileTypeMcu = 0;
inline constexpr uint32_t UpgradeFileTypeFpga = 1;
inline constexpr uint32_t UpgradeFileTypeMidiMcu = 5;
inline constexpr uint32_t UpgradeFileTypeTimeCode = 5;
inline constexpr uint32_t FileTypeSNFile = 0x300;  // the serial-number zone
// File indexes.
inline constexpr uint16_t UpgradeFileIndexFpga = 0;
inline constexpr uint16_t UpgradeFileIndexMidi = 0;
inline constexpr uint16_t UpgradeFileIndexTimeCode = 1;
// Packet sizes in bytes.
inline constexpr int64_t UpgradeFPGASinglePackageLength = 1024;
inline constexpr int64_t UpgradeMCUSinglePackageLength = 256;

// The announcement of a file transfer (command 0x02000100).
struct UpgradeDescribe {
  uint32_t FileTotalLen = 0;
  uint32_t FileType = 0;
  uint16_t FileIndex = 0;

  bool operator==(const UpgradeDescribe&) const = default;
  static constexpr std::string_view TypeName = "model.UpgradeDescribe";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("FileTotalLen", &UpgradeDescribe::FileTotalLen, ""),
        zel::Field("FileType", &UpgradeDescribe::FileType, ""),
        zel::Field("FileIndex", &UpgradeDescribe::FileIndex, ""),
    };
  }
};

// One packet of a transfer (command 0x02000400): on the wire the u32 Index
// followed directly by the packet's bytes.
struct UpgradeSinglePackage {
  uint32_t Index = 0;
  zel::Bytes RAM;

  // The packet's wire form.
  binary::Bytes Encode() const;
  // Reads a packet: the index, then every remaining byte. Fails with the
  // reader's error when the index is not wholly there.
  static zel::Result<UpgradeSinglePackage> Decode(binary::ByteView data);

  bool operator==(const UpgradeSinglePackage&) const = default;
  static constexpr std::string_view TypeName = "model.UpgradeSinglePackage";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Index", &UpgradeSinglePackage::Index, ""),
        zel::Field("RAM", &UpgradeSinglePackage::RAM, ""),
    };
  }
};

// A read of a stored zone (command 0x02000401).
struct FileZoneReceiveReq {
  uint32_t Addr = 0;
  uint32_t Len = 0;

  bool operator==(const FileZoneReceiveReq&) const = default;
  static constexpr std::string_view TypeName = "model.FileZoneReceiveReq";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Addr", &FileZoneReceiveReq::Addr, ""),
        zel::Field("Len", &FileZoneReceiveReq::Len, ""),
    };
  }
};

// Its reply, with up to 255 bytes.
struct FileZoneReceiveRes {
  uint32_t Addr = 0;
  uint32_t Len = 0;
  std::array<uint8_t, 255> RAM{};

  bool operator==(const FileZoneReceiveRes&) const = default;
  static constexpr std::string_view TypeName = "model.FileZoneReceiveRes";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Addr", &FileZoneReceiveRes::Addr, ""),
        zel::Field("Len", &FileZoneReceiveRes::Len, ""),
        zel::Field("RAM", &FileZoneReceiveRes::RAM, ""),
    };
  }
};

// ---- Lights -----------------------------------------------------------------------------------

// One light (command 0xF0000000, one body per light).
struct LightMcu {
  uint8_t Index = 0;
  uint8_t Mode = 0;
  uint8_t Brightness = 0;
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  uint16_t OnHoldTime = 0;
  uint16_t OffHoldTime = 0;

  bool operator==(const LightMcu&) const = default;
  static constexpr std::string_view TypeName = "model.LightMcu";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Index", &LightMcu::Index, ""),
        zel::Field("Mode", &LightMcu::Mode, ""),
        zel::Field("Brightness", &LightMcu::Brightness, ""),
        zel::Field("R", &LightMcu::R, ""),
        zel::Field("G", &LightMcu::G, ""),
        zel::Field("B", &LightMcu::B, ""),
        zel::Field("OnHoldTime", &LightMcu::OnHoldTime, ""),
        zel::Field("OffHoldTime", &LightMcu::OffHoldTime, ""),
    };
  }
};

// Many lights at once (command 0xF0000001).
struct MultiLightControlMCU {
  uint64_t ControlLight = 0;
  uint8_t Reverse = 0;
  uint8_t Brightness = 0;
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  uint16_t OnHoldTime = 0;
  uint16_t OffHoldTime = 0;

  bool operator==(const MultiLightControlMCU&) const = default;
  static constexpr std::string_view TypeName = "model.MultiLightControlMCU";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ControlLight", &MultiLightControlMCU::ControlLight, ""),
        zel::Field("Reverse", &MultiLightControlMCU::Reverse, ""),
        zel::Field("Brightness", &MultiLightControlMCU::Brightness, ""),
        zel::Field("R", &MultiLightControlMCU::R, ""),
        zel::Field("G", &MultiLightControlMCU::G, ""),
        zel::Field("B", &MultiLightControlMCU::B, ""),
        zel::Field("OnHoldTime", &MultiLightControlMCU::OnHoldTime, ""),
        zel::Field("OffHoldTime", &MultiLightControlMCU::OffHoldTime, ""),
    };
  }
};

// ---- Smart screen -------------------------------------------------------------------------------

// The source and the layer and screen rectangles of a smart-screen window
// (command 0x40000000).
struct SmartScreenSourceLayoutParam {
  uint8_t Index = 0;
  uint8_t Src = 0;
  uint8_t Reserve = 0;
  uint8_t Switch = 0;
  int32_t LayerX = 0;
  int32_t LayerY = 0;
  uint32_t LayerH = 0;
  uint32_t LayerV = 0;
  int32_t ScreenX = 0;
  int32_t ScreenY = 0;
  uint32_t ScreenH = 0;
  uint32_t ScreenV = 0;

  bool operator==(const SmartScreenSourceLayoutParam&) const = default;
  static constexpr std::string_view TypeName = "model.SmartScreenSourceLayoutParam";
  static constexpr auto Fields() {
    using P = SmartScreenSourceLayoutParam;
    return std::tuple{
        zel::Field("Index", &P::Index, ""),     zel::Field("Src", &P::Src, ""),
        zel::Field("Reserve", &P::Reserve, ""), zel::Field("Switch", &P::Switch, ""),
        zel::Field("LayerX", &P::LayerX, ""),   zel::Field("LayerY", &P::LayerY, ""),
        zel::Field("LayerH", &P::LayerH, ""),   zel::Field("LayerV", &P::LayerV, ""),
        zel::Field("ScreenX", &P::ScreenX, ""), zel::Field("ScreenY", &P::ScreenY, ""),
        zel::Field("ScreenH", &P::ScreenH, ""), zel::Field("ScreenV", &P::ScreenV, ""),
    };
  }
};

// A write of one FPGA register through the MCU (command 0xA0000000).
struct SmartScreenCloseLogoParam {
  uint8_t FPGAIndex = 0;
  uint32_t FPGAAddr = 0;
  uint16_t Len = 0;
  uint8_t Data = 0;

  bool operator==(const SmartScreenCloseLogoParam&) const = default;
  static constexpr std::string_view TypeName = "model.SmartScreenCloseLogoParam";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("FPGAIndex", &SmartScreenCloseLogoParam::FPGAIndex, ""),
        zel::Field("FPGAAddr", &SmartScreenCloseLogoParam::FPGAAddr, ""),
        zel::Field("Len", &SmartScreenCloseLogoParam::Len, ""),
        zel::Field("Data", &SmartScreenCloseLogoParam::Data, ""),
    };
  }
};

// The states and timings (width, height, frame rate) of the MVR inputs, the
// HDMI input and the main and key screens, as the FPGA reports them.
struct SourceState {
  uint8_t MVR1State = 0;
  uint8_t MVR2State = 0;
  uint8_t HDMIState = 0;
  uint8_t MainScreenState = 0;
  uint8_t KeyScreenState = 0;
  uint16_t MVR1H = 0;
  uint16_t MVR1V = 0;
  uint16_t MVR1F = 0;
  uint16_t MVR2H = 0;
  uint16_t MVR2V = 0;
  uint16_t MVR2F = 0;
  uint16_t HDMIH = 0;
  uint16_t HDMIV = 0;
  uint16_t HDMIF = 0;
  uint16_t MainScreenH = 0;
  uint16_t MainScreenV = 0;
  uint16_t MainScreenF = 0;
  uint16_t KeyScreenH = 0;
  uint16_t KeyScreenV = 0;
  uint16_t KeyScreenF = 0;

  bool operator==(const SourceState&) const = default;
  static constexpr std::string_view TypeName = "model.SourceState";
  static constexpr auto Fields() {
    using S = SourceState;
    return std::tuple{
        zel::Field("MVR1State", &S::MVR1State, ""),
        zel::Field("MVR2State", &S::MVR2State, ""),
        zel::Field("HDMIState", &S::HDMIState, ""),
        zel::Field("MainScreenState", &S::MainScreenState, ""),
        zel::Field("KeyScreenState", &S::KeyScreenState, ""),
        zel::Field("MVR1H", &S::MVR1H, ""),
        zel::Field("MVR1V", &S::MVR1V, ""),
        zel::Field("MVR1F", &S::MVR1F, ""),
        zel::Field("MVR2H", &S::MVR2H, ""),
        zel::Field("MVR2V", &S::MVR2V, ""),
        zel::Field("MVR2F", &S::MVR2F, ""),
        zel::Field("HDMIH", &S::HDMIH, ""),
        zel::Field("HDMIV", &S::HDMIV, ""),
        zel::Field("HDMIF", &S::HDMIF, ""),
        zel::Field("MainScreenH", &S::MainScreenH, ""),
        zel::Field("MainScreenV", &S::MainScreenV, ""),
        zel::Field("MainScreenF", &S::MainScreenF, ""),
        zel::Field("KeyScreenH", &S::KeyScreenH, ""),
        zel::Field("KeyScreenV", &S::KeyScreenV, ""),
        zel::Field("KeyScreenF", &S::KeyScreenF, ""),
    };
  }
};

// ---- Time code ---------------------------------------------------------------------------------

// The setting of the time-code MCU (command 0xE0000000).
struct MCUTimeCodeParam {
  uint8_t Index = 0;
  uint8_t ParameterValid = 0;
  uint8_t PlayControl = 0;
  uint8_t InputType = 0;
  uint8_t OutputType = 0;
  uint8_t FPS = 0;
  uint8_t CharacteristicBit = 0;
  std::array<uint8_t, 4> StartBinaryGroup{};
  uint8_t StartHour = 0;
  uint8_t StartMinute = 0;
  uint8_t StartSecond = 0;
  uint8_t StartFrame = 0;
  std::array<uint8_t, 4> EndBinaryGroup{};
  uint8_t EndHour = 0;
  uint8_t EndMinute = 0;
  uint8_t EndSecond = 0;
  uint8_t EndFrame = 0;

  bool operator==(const MCUTimeCodeParam&) const = default;
  static constexpr std::string_view TypeName = "model.MCUTimeCodeParam";
  static constexpr auto Fields() {
    using P = MCUTimeCodeParam;
    return std::tuple{
        zel::Field("Index", &P::Index, ""),
        zel::Field("ParameterValid", &P::ParameterValid, ""),
        zel::Field("PlayControl", &P::PlayControl, ""),
        zel::Field("InputType", &P::InputType, ""),
        zel::Field("OutputType", &P::OutputType, ""),
        zel::Field("FPS", &P::FPS, ""),
        zel::Field("CharacteristicBit", &P::CharacteristicBit, ""),
        zel::Field("StartBinaryGroup", &P::StartBinaryGroup, ""),
        zel::Field("StartHour", &P::StartHour, ""),
        zel::Field("StartMinute", &P::StartMinute, ""),
        zel::Field("StartSecond", &P::StartSecond, ""),
        zel::Field("StartFrame", &P::StartFrame, ""),
        zel::Field("EndBinaryGroup", &P::EndBinaryGroup, ""),
        zel::Field("EndHour", &P::EndHour, ""),
        zel::Field("EndMinute", &P::EndMinute, ""),
        zel::Field("EndSecond", &P::EndSecond, ""),
        zel::Field("EndFrame", &P::EndFrame, ""),
    };
  }
};

// The time-code report of the time-code MCU (report 0xE0000001).
struct MCUReportTime {
  uint8_t Index = 0;
  uint8_t InputType = 0;
  uint8_t InputSourceStatus = 0;
  uint8_t FPS = 0;
  uint8_t CharacteristicBit = 0;
  std::array<uint8_t, 4> StartBinaryGroup{};
  uint8_t Hour = 0;
  uint8_t Min = 0;
  uint8_t Sec = 0;
  uint8_t Frame = 0;

  bool operator==(const MCUReportTime&) const = default;
  static constexpr std::string_view TypeName = "model.MCUReportTime";
  static constexpr auto Fields() {
    using R = MCUReportTime;
    return std::tuple{
        zel::Field("Index", &R::Index, ""),
        zel::Field("InputType", &R::InputType, ""),
        zel::Field("InputSourceStatus", &R::InputSourceStatus, ""),
        zel::Field("FPS", &R::FPS, ""),
        zel::Field("CharacteristicBit", &R::CharacteristicBit, ""),
        zel::Field("StartBinaryGroup", &R::StartBinaryGroup, ""),
        zel::Field("Hour", &R::Hour, ""),
        zel::Field("Min", &R::Min, ""),
        zel::Field("Sec", &R::Sec, ""),
        zel::Field("Frame", &R::Frame, ""),
    };
  }
};

// ---- FPGA state
// ----------------------------------------------------------------------------------

// The reply of the FPGA's metric query (command 0xB0000). Temperature and
// voltages are raw converter values.
struct FpgaState {
  uint16_t Temperature = 0;
  uint16_t VoltageVccInt = 0;
  uint16_t VoltageVccAux = 0;
  uint16_t VoltageVccBram = 0;
  std::array<uint8_t, 4> Version{};
  uint8_t VideoVirsionSprint = 0;
  uint8_t VideoVirsionTest = 0;
  uint8_t DateYear = 0;
  uint8_t DateMonth = 0;
  uint8_t DateDay = 0;
  uint8_t DateHour = 0;
  uint8_t DDRState = 0;
  uint8_t ClockSignal = 0;
  uint32_t ClockFrequency = 0;
  uint8_t RGMIISignal = 0;
  std::array<uint8_t, 4> RGMIIClock{};
  uint8_t PLLLock = 0;
  uint8_t InBistBegin = 0;
  uint8_t InBistLoopEn = 0;
  uint8_t OutBistStatus = 0;
  uint16_t OutBistLoopNum = 0;
  uint16_t OutBistLoopErr = 0;

  bool operator==(const FpgaState&) const = default;
  static constexpr std::string_view TypeName = "model.FpgaState";
  static constexpr auto Fields() {
    using S = FpgaState;
    return std::tuple{
        zel::Field("Temperature", &S::Temperature, ""),
        zel::Field("VoltageVccInt", &S::VoltageVccInt, ""),
        zel::Field("VoltageVccAux", &S::VoltageVccAux, ""),
        zel::Field("VoltageVccBram", &S::VoltageVccBram, ""),
        zel::Field("Version", &S::Version, ""),
        zel::Field("VideoVirsionSprint", &S::VideoVirsionSprint, ""),
        zel::Field("VideoVirsionTest", &S::VideoVirsionTest, ""),
        zel::Field("DateYear", &S::DateYear, ""),
        zel::Field("DateMonth", &S::DateMonth, ""),
        zel::Field("DateDay", &S::DateDay, ""),
        zel::Field("DateHour", &S::DateHour, ""),
        zel::Field("DDRState", &S::DDRState, ""),
        zel::Field("ClockSignal", &S::ClockSignal, ""),
        zel::Field("ClockFrequency", &S::ClockFrequency, ""),
        zel::Field("RGMIISignal", &S::RGMIISignal, ""),
        zel::Field("RGMIIClock", &S::RGMIIClock, ""),
        zel::Field("PLLLock", &S::PLLLock, ""),
        zel::Field("InBistBegin", &S::InBistBegin, ""),
        zel::Field("InBistLoopEn", &S::InBistLoopEn, ""),
        zel::Field("OutBistStatus", &S::OutBistStatus, ""),
        zel::Field("OutBistLoopNum", &S::OutBistLoopNum, ""),
        zel::Field("OutBistLoopErr", &S::OutBistLoopErr, ""),
    };
  }
};

// The FPGA's firmware version, embedded in FPGASelfCheckInfo.
struct FPGAVersionInfo {
  uint8_t Version0 = 0;
  uint8_t Version1 = 0;
  uint8_t Version2 = 0;
  uint8_t Version3 = 0;
  uint8_t VersionSprint = 0;
  uint8_t VersionTest = 0;
  uint8_t VersionYear = 0;
  uint8_t VersionMonth = 0;
  uint8_t VersionDate = 0;
  uint8_t VersionHour = 0;

  bool operator==(const FPGAVersionInfo&) const = default;
  static constexpr std::string_view TypeName = "model.FPGAVersionInfo";
  static constexpr auto Fields() {
    using V = FPGAVersionInfo;
    return std::tuple{
        zel::Field("Version0", &V::Version0, ""),
        zel::Field("Version1", &V::Version1, ""),
        zel::Field("Version2", &V::Version2, ""),
        zel::Field("Version3", &V::Version3, ""),
        zel::Field("VersionSprint", &V::VersionSprint, ""),
        zel::Field("VersionTest", &V::VersionTest, ""),
        zel::Field("VersionYear", &V::VersionYear, ""),
        zel::Field("VersionMonth", &V::VersionMonth, ""),
        zel::Field("VersionDate", &V::VersionDate, ""),
        zel::Field("VersionHour", &V::VersionHour, ""),
    };
  }
};

// The reply of the FPGA's self-check query.
struct FPGASelfCheckInfo {
  uint16_t DeviceTemperature = 0;
  uint16_t DeviceVoltage = 0;
  uint16_t VccAux = 0;
  uint16_t VccBram = 0;
  model::FPGAVersionInfo FPGAVersionInfo;
  uint8_t DDRState = 0;
  uint8_t OutBistStatus = 0;
  std::array<uint8_t, 2> OutBistLoopNum{};
  std::array<uint8_t, 2> OutBistLoopErr{};
  uint8_t SrcCStable = 0;
  uint8_t SrcDStable = 0;

  bool operator==(const FPGASelfCheckInfo&) const = default;
  static constexpr std::string_view TypeName = "model.FPGASelfCheckInfo";
  static constexpr auto Fields() {
    using S = FPGASelfCheckInfo;
    return std::tuple{
        zel::Field("DeviceTemperature", &S::DeviceTemperature, ""),
        zel::Field("DeviceVoltage", &S::DeviceVoltage, ""),
        zel::Field("VccAux", &S::VccAux, ""),
        zel::Field("VccBram", &S::VccBram, ""),
        zel::Embed("FPGAVersionInfo", &S::FPGAVersionInfo),
        zel::Field("DDRState", &S::DDRState, ""),
        zel::Field("OutBistStatus", &S::OutBistStatus, ""),
        zel::Field("OutBistLoopNum", &S::OutBistLoopNum, ""),
        zel::Field("OutBistLoopErr", &S::OutBistLoopErr, ""),
        zel::Field("SrcCStable", &S::SrcCStable, ""),
        zel::Field("SrcDStable", &S::SrcDStable, ""),
    };
  }
};

// ---- KVM (also JSON between the KVM agent and the main program) -------------------

// One mouse report (command 0xE1000000).
struct KVMMouseControl {
  uint8_t KeyState = 0;
  uint16_t X = 0;
  uint16_t Y = 0;
  uint8_t Wheel = 0;

  bool operator==(const KVMMouseControl&) const = default;
  static constexpr std::string_view TypeName = "model.KVMMouseControl";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("KeyState", &KVMMouseControl::KeyState, "keyState"),
        zel::Field("X", &KVMMouseControl::X, "x"),
        zel::Field("Y", &KVMMouseControl::Y, "y"),
        zel::Field("Wheel", &KVMMouseControl::Wheel, "wheel"),
    };
  }
};

// One keyboard report in the USB HID boot-keyboard layout: modifier bits, a
// reserved byte and six key usage codes (command 0xE1000002).
struct KeyboardControl {
  uint8_t ModifierKeys = 0;
  uint8_t Reserved = 0;
  std::array<uint8_t, 6> Keys{};

  bool operator==(const KeyboardControl&) const = default;
  static constexpr std::string_view TypeName = "model.KeyboardControl";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ModifierKeys", &KeyboardControl::ModifierKeys, "modifier_keys"),
        zel::Field("Reserved", &KeyboardControl::Reserved, "reserved"),
        zel::Field("Keys", &KeyboardControl::Keys, "keys"),
    };
  }
};

// ---- Request options
// ------------------------------------------------------------------------------

// Internal: the per-request override of the MCU transport's time-out in
// seconds and number of tries; absent values take the transport's defaults.
struct McuConnMechanism {
  std::optional<int64_t> Timeout;
  std::optional<int64_t> RetryTimes;

  bool operator==(const McuConnMechanism&) const = default;
  static constexpr std::string_view TypeName = "model.McuConnMechanism";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Timeout", &McuConnMechanism::Timeout, ""),
        zel::Field("RetryTimes", &McuConnMechanism::RetryTimes, ""),
    };
  }
};

}  // namespace corvane::protocol::model
