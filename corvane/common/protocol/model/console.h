// The console PC's own state and settings: device state, network adapters,
// date and time, power and service requests, firmware upgrade and the
// factory aging tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "corvane/common/protocol/key/key.h"
#include "zel/record.h"

namespace corvane::protocol::model {

// ---- Device state ---------------------------------------------------------

enum class MonitorBoardType : int64_t {
  MonitorBoardX86 = 0,
  MonitorBoardFpga = 1,
};
using enum MonitorBoardType;

enum class MonitorMetricType : int64_t {
  CPUVoltage = 0,
  CPUTemperature = 1,
  FpgaTemperature = 2,
  FpgaVoltageVint = 3,
  FpgaVoltageVaux = 4,
  FpgaVoltageVbram = 5,
};
using enum MonitorMetricType;

// The classification of a measured value.
enum class MonitorMetricEnum : int64_t {
  TemperatureLow = 0,
  TemperatureNormal = 1,
  TemperatureHigh = 2,
  VoltageNormal = 3,
  VoltageUnusual = 4,
};
using enum MonitorMetricEnum;

// One entry of DeviceStateFPGA::PowerStates.
enum class PowerState : int64_t {
  PowerStateNoSignal = 0,
  PowerStateSignal = 1,
};
using enum PowerState;

inline constexpr int64_t FanGroupIndex0 = 0;
inline constexpr int64_t FanGroupIndex1 = 1;
// Further two-valued states.
inline constexpr int64_t Exception = 0;
inline constexpr int64_t Normal = 1;

// A measured value with its classification.
struct ValueState {
  double Value = 0;
  MonitorMetricEnum State{};

  bool operator==(const ValueState&) const = default;
  static constexpr std::string_view TypeName = "model.ValueState";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Value", &ValueState::Value, "value"),
        zel::Field("State", &ValueState::State, "state"),
    };
  }
};

struct FpgaVoltage {
  ValueState FpgaVoltageVint;
  ValueState FpgaVoltageVaux;
  ValueState FpgaVoltageVbram;

  bool operator==(const FpgaVoltage&) const = default;
  static constexpr std::string_view TypeName = "model.FpgaVoltage";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("FpgaVoltageVint", &FpgaVoltage::FpgaVoltageVint, "fpgaVoltageVint"),
        zel::Field("FpgaVoltageVaux", &FpgaVoltage::FpgaVoltageVaux, "fpgaVoltageVaux"),
        zel::Field("FpgaVoltageVbram", &FpgaVoltage::FpgaVoltageVbram, "fpgaVoltageVbram"),
    };
  }
};

struct DeviceStateFPGA {
  ValueState FpgaTemperature;
  model::FpgaVoltage FpgaVoltage;
  zel::List<int64_t> FpgaDDR;
  uint32_t FpgaClock = 0;
  zel::List<int64_t> MVRSourceStates;
  zel::List<int64_t> PowerStates;

  bool operator==(const DeviceStateFPGA&) const = default;
  static constexpr std::string_view TypeName = "model.DeviceStateFPGA";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("FpgaTemperature", &DeviceStateFPGA::FpgaTemperature, "fpgaTemperature"),
        zel::Field("FpgaVoltage", &DeviceStateFPGA::FpgaVoltage, "fpgaVoltage"),
        zel::Field("FpgaDDR", &DeviceStateFPGA::FpgaDDR, "fpgaDdr"),
        zel::Field("FpgaClock", &DeviceStateFPGA::FpgaClock, "fpgaClock"),
        zel::Field("MVRSourceStates", &DeviceStateFPGA::MVRSourceStates, "mvrSourceStates"),
        zel::Field("PowerStates", &DeviceStateFPGA::PowerStates, "powerStates"),
    };
  }
};

struct DiskUsage {
  std::string DiskName;
  double Usage = 0;

  bool operator==(const DiskUsage&) const = default;
  static constexpr std::string_view TypeName = "model.DiskUsage";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("DiskName", &DiskUsage::DiskName, "diskName"),
        zel::Field("Usage", &DiskUsage::Usage, "usage"),
    };
  }
};

struct NetState {
  double Upload = 0;
  double Download = 0;

  bool operator==(const NetState&) const = default;
  static constexpr std::string_view TypeName = "model.NetState";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Upload", &NetState::Upload, "upload"),
        zel::Field("Download", &NetState::Download, "download"),
    };
  }
};

struct EthernetState {
  int64_t SilkScreenName = 0;
  int64_t NetworkCardState = 0;
  std::string Name;
  zel::List<std::string> IP;
  std::string Mac;
  model::NetState NetState;
  std::string TransportName;

  bool operator==(const EthernetState&) const = default;
  static constexpr std::string_view TypeName = "model.EthernetState";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("SilkScreenName", &EthernetState::SilkScreenName, "silkScreenName"),
        zel::Field("NetworkCardState", &EthernetState::NetworkCardState, "networkState"),
        zel::Field("Name", &EthernetState::Name, "name"),
        zel::Field("IP", &EthernetState::IP, "ip"),
        zel::Field("Mac", &EthernetState::Mac, "mac"),
        zel::Embed("NetState", &EthernetState::NetState),
        zel::Field("TransportName", &EthernetState::TransportName, "adapterName"),
    };
  }
};

struct DeviceStateSystem {
  double CPUUsage = 0;
  double RAMUsage = 0;
  zel::List<model::DiskUsage> DiskUsage;
  zel::List<EthernetState> Ethernet;

  bool operator==(const DeviceStateSystem&) const = default;
  static constexpr std::string_view TypeName = "model.DeviceStateSystem";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("CPUUsage", &DeviceStateSystem::CPUUsage, "cpuUsage"),
        zel::Field("RAMUsage", &DeviceStateSystem::RAMUsage, "ramUsage"),
        zel::Field("DiskUsage", &DeviceStateSystem::DiskUsage, "diskUsage"),
        zel::Field("Ethernet", &DeviceStateSystem::Ethernet, "ethernet"),
    };
  }
};

// The device state pushed to clients and answered to the state query.
struct DeviceState {
  model::DeviceStateFPGA DeviceStateFPGA;
  model::DeviceStateSystem DeviceStateSystem;

  bool operator==(const DeviceState&) const = default;
  static constexpr std::string_view TypeName = "model.DeviceState";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Embed("DeviceStateFPGA", &DeviceState::DeviceStateFPGA),
        zel::Embed("DeviceStateSystem", &DeviceState::DeviceStateSystem),
    };
  }
};

// ---- Network --------------------------------------------------------------

// The Mode of Ethernet.
enum class NetworkMode : int64_t {
  NetWorkIndependent = 1,  // each adapter on its own
  NetWorkBackup = 2,       // adapters teamed
};
using enum NetworkMode;

// One adapter's settings.
struct EthernetInfo {
  int64_t Index = 0;
  int64_t Dhcp = 0;
  int64_t IfIndex = 0;
  std::string Netmask;
  std::string IP;
  std::string Gateway;
  int64_t AutoDNS = 0;
  zel::List<std::string> DNS;
  std::string Name;
  std::string AdapterName;
  std::string AliasName;
  bool Connected = false;

  bool operator==(const EthernetInfo&) const = default;
  static constexpr std::string_view TypeName = "model.EthernetInfo";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Index", &EthernetInfo::Index, "index"),
        zel::Field("Dhcp", &EthernetInfo::Dhcp, "dhcp"),
        zel::Field("IfIndex", &EthernetInfo::IfIndex, "ifIndex"),
        zel::Field("Netmask", &EthernetInfo::Netmask, "netmask"),
        zel::Field("IP", &EthernetInfo::IP, "ip"),
        zel::Field("Gateway", &EthernetInfo::Gateway, "gateway"),
        zel::Field("AutoDNS", &EthernetInfo::AutoDNS, "autoDNS"),
        zel::Field("DNS", &EthernetInfo::DNS, "dns"),
        zel::Field("Name", &EthernetInfo::Name, "name"),
        zel::Field("AdapterName", &EthernetInfo::AdapterName, "adapterName"),
        zel::Field("AliasName", &EthernetInfo::AliasName, "aliasName"),
        zel::Field("Connected", &EthernetInfo::Connected, "connected"),
    };
  }
};

// The network mode (a NetworkMode value) and the adapters' settings.
struct Ethernet {
  int64_t Mode = 0;
  zel::List<EthernetInfo> Infos;

  bool operator==(const Ethernet&) const = default;
  static constexpr std::string_view TypeName = "model.Ethernet";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Mode", &Ethernet::Mode, "mode"),
        zel::Field("Infos", &Ethernet::Infos, "infos"),
    };
  }
};

// The network push.
struct NetWorks {
  model::Ethernet Ethernet;

  bool operator==(const NetWorks&) const = default;
  static constexpr std::string_view TypeName = "model.NetWorks";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Ethernet", &NetWorks::Ethernet, "ethernet")};
  }
};

// One adapter as the system's adapter query reports it.
struct NetAdapter {
  std::string Name;
  std::string InterfaceDescription;
  std::string Status;
  int64_t IfIndex = 0;
  std::string DeviceID;
  int64_t MediaConnectState = 0;
  std::string IP;

  // True exactly when Status is "Up".
  bool Connected() const { return Status == "Up"; }

  bool operator==(const NetAdapter&) const = default;
  static constexpr std::string_view TypeName = "model.NetAdapter";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Name", &NetAdapter::Name, "Name"),
        zel::Field("InterfaceDescription", &NetAdapter::InterfaceDescription,
                   "InterfaceDescription"),
        zel::Field("Status", &NetAdapter::Status, "Status"),
        zel::Field("IfIndex", &NetAdapter::IfIndex, "IfIndex"),
        zel::Field("DeviceID", &NetAdapter::DeviceID, "DeviceId"),
        zel::Field("MediaConnectState", &NetAdapter::MediaConnectState, "MediaConnectState"),
        zel::Field("IP", &NetAdapter::IP, "IP"),
    };
  }
};

// One adapter's hardware information as the adapter-hardware query reports it.
struct NetAdapterHardware {
  std::string Name;
  std::string InterfaceDescription;
  int64_t Bus = 0;

  bool operator==(const NetAdapterHardware&) const = default;
  static constexpr std::string_view TypeName = "model.NetAdapterHardware";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Name", &NetAdapterHardware::Name, "Name"),
        zel::Field("InterfaceDescription", &NetAdapterHardware::InterfaceDescription,
                   "InterfaceDescription"),
        zel::Field("Bus", &NetAdapterHardware::Bus, "Bus"),
    };
  }
};

// One IP interface as the IP-interface query reports it.
struct NetIPInterface {
  std::string InterfaceAlias;
  int64_t Dhcp = 0;
  int64_t IfIndex = 0;

  bool operator==(const NetIPInterface&) const = default;
  static constexpr std::string_view TypeName = "model.NetIPInterface";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("InterfaceAlias", &NetIPInterface::InterfaceAlias, "InterfaceAlias"),
        zel::Field("Dhcp", &NetIPInterface::Dhcp, "Dhcp"),
        zel::Field("IfIndex", &NetIPInterface::IfIndex, "IfIndex"),
    };
  }
};

// Internal: one IPv4 address of an adapter as the adapter list gives it.
struct IPV4Info {
  int64_t Index = 0;
  std::string IP;
  std::string NetMask;
  std::string Gateway;
  int64_t Dhcp = 0;
  std::string Name;
  std::string AliasName;
  std::string AdapterName;

  bool operator==(const IPV4Info&) const = default;
  static constexpr std::string_view TypeName = "model.IPV4Info";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Index", &IPV4Info::Index, ""),
        zel::Field("IP", &IPV4Info::IP, ""),
        zel::Field("NetMask", &IPV4Info::NetMask, ""),
        zel::Field("Gateway", &IPV4Info::Gateway, ""),
        zel::Field("Dhcp", &IPV4Info::Dhcp, ""),
        zel::Field("Name", &IPV4Info::Name, ""),
        zel::Field("AliasName", &IPV4Info::AliasName, ""),
        zel::Field("AdapterName", &IPV4Info::AdapterName, ""),
    };
  }
};

// One removable disk: its path and its label.
struct UDiskInfo {
  std::string DeviceID;
  std::string VolumeName;

  bool operator==(const UDiskInfo&) const = default;
  static constexpr std::string_view TypeName = "model.UDiskInfo";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("DeviceID", &UDiskInfo::DeviceID, "path"),
        zel::Field("VolumeName", &UDiskInfo::VolumeName, "name"),
    };
  }
};

// ---- Date and time --------------------------------------------------------

enum class HourMode : int64_t {
  HourMode12 = 0,
  HourMode24 = 1,
};
using enum HourMode;

enum class TimePeriod : int64_t {
  TimePeriodAM = 0,
  TimePeriodPM = 1,
};
using enum TimePeriod;

// The body of a date-and-time change.
struct DateTimeReq {
  std::string Date;
  std::string Time;
  int64_t Timezone = 0;
  model::HourMode HourMode{};
  TimePeriod Period{};

  bool operator==(const DateTimeReq&) const = default;
  static constexpr std::string_view TypeName = "model.DateTimeReq";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Date", &DateTimeReq::Date, "date"),
        zel::Field("Time", &DateTimeReq::Time, "time"),
        zel::Field("Timezone", &DateTimeReq::Timezone, "timezone"),
        zel::Field("HourMode", &DateTimeReq::HourMode, "hourMode"),
        zel::Field("Period", &DateTimeReq::Period, "period"),
    };
  }
};

// The stored date-and-time setting. The time of day is the member
// `TimeOfDay` here (a member cannot share its record's name); its field name
// in texts and JSON is "Time" / "time".
struct Time {
  int64_t ID = 0;
  int64_t Timezone = 0;
  model::HourMode HourMode{};
  TimePeriod Period{};
  std::string Date;
  std::string TimeOfDay;

  bool operator==(const Time&) const = default;
  static constexpr std::string_view TypeName = "model.Time";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ID", &Time::ID, "id"),
        zel::Field("Timezone", &Time::Timezone, "timezone"),
        zel::Field("HourMode", &Time::HourMode, "hourMode"),
        zel::Field("Period", &Time::Period, "period"),
        zel::Field("Date", &Time::Date, "date"),
        zel::Field("Time", &Time::TimeOfDay, "time"),
    };
  }
};

// ---- Serial number, key skin, power and services --------------------------

// The console's serial number.
struct SNData {
  std::string SN;

  bool operator==(const SNData&) const = default;
  static constexpr std::string_view TypeName = "model.SNData";
  static constexpr auto Fields() { return std::tuple{zel::Field("SN", &SNData::SN, "sn")}; }
};

// The selected key skin.
struct KeySkin {
  int64_t ID = 0;

  bool operator==(const KeySkin&) const = default;
  static constexpr std::string_view TypeName = "model.KeySkin";
  static constexpr auto Fields() { return std::tuple{zel::Field("ID", &KeySkin::ID, "id")}; }
};

// Power options.
inline constexpr uint8_t PowerReboot = 0;
inline constexpr uint8_t HardPowerOff = 1;
inline constexpr uint8_t SoftPowerOff = 2;
inline constexpr uint8_t PowerOn = 3;

struct PowerOption {
  uint8_t Option = 0;

  bool operator==(const PowerOption&) const = default;
  static constexpr std::string_view TypeName = "model.PowerOption";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Option", &PowerOption::Option, "option")};
  }
};

// Internal: the last level of the power key and when it was seen (Unix time).
struct PowerKeyState {
  key::State KeyState{};
  int64_t UpdateTime = 0;

  bool operator==(const PowerKeyState&) const = default;
  static constexpr std::string_view TypeName = "model.PowerKeyState";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("KeyState", &PowerKeyState::KeyState, ""),
        zel::Field("UpdateTime", &PowerKeyState::UpdateTime, ""),
    };
  }
};

// Service actions.
inline constexpr int64_t ServiceStart = 1;
inline constexpr int64_t ServiceStop = 2;
// Program indexes.
inline constexpr int64_t ServiceOfTessil = 1;
inline constexpr int64_t ServiceOfCorvane = 2;
inline constexpr int64_t ServiceOfOstrand = 3;
inline constexpr int64_t ServiceOfSmartScreen = 4;
inline constexpr int64_t ServiceOfVRQ = 5;
inline constexpr int64_t ServiceOfUpgrade = 6;
inline constexpr int64_t ServiceOfFactory = 7;
inline constexpr int64_t ServiceOfKVM = 8;
inline constexpr int64_t ServiceTabletTouchSetting = 9;
inline constexpr int64_t ServiceOfExplorer = 10;
inline constexpr int64_t ServiceOfTaskmgr = 11;

// A request to start or stop one of the console's programs, sent to the
// supervisor daemon.
struct Service {
  int64_t Action = 0;
  int64_t Index = 0;

  bool operator==(const Service&) const = default;
  static constexpr std::string_view TypeName = "model.Service";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Action", &Service::Action, "action"),
        zel::Field("Index", &Service::Index, "index"),
    };
  }
};

// The supervisor daemon's answer: Action true started, false stopped.
struct OpenCloseService {
  int64_t ServiceID = 0;
  bool Action = false;

  bool operator==(const OpenCloseService&) const = default;
  static constexpr std::string_view TypeName = "model.OpenCloseService";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ServiceID", &OpenCloseService::ServiceID, "serviceId"),
        zel::Field("Action", &OpenCloseService::Action, "action"),
    };
  }
};

enum class VRQSelfCheckType : int64_t {
  VRQSelfCheckStart = 0,
  VRQSelfCheckStop = 1,
};
using enum VRQSelfCheckType;

// The self-check push: Type 0 when a self-check starts, 1 when it ends.
struct FpgaSelfCheck {
  int64_t Type = 0;
  int64_t Time = 0;

  bool operator==(const FpgaSelfCheck&) const = default;
  static constexpr std::string_view TypeName = "model.FpgaSelfCheck";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Type", &FpgaSelfCheck::Type, "type"),
        zel::Field("Time", &FpgaSelfCheck::Time, "time"),
    };
  }
};

// ---- Firmware upgrade of the console ---------------------------------------

// The upgrade request body.
struct TrellumUpgradeFilepath {
  std::string Filepath;

  bool operator==(const TrellumUpgradeFilepath&) const = default;
  static constexpr std::string_view TypeName = "model.TrellumUpgradeFilepath";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Filepath", &TrellumUpgradeFilepath::Filepath, "filepath")};
  }
};

// Results of UpgradeRate.
inline constexpr int64_t UpgradeResultDoing = 0;
inline constexpr int64_t UpgradeResultFailed = 1;
inline constexpr int64_t UpgradeResultComplete = 200;

// The upgrade progress push.
struct UpgradeRate {
  int64_t Result = 0;
  int64_t Rate = 0;
  std::string Msg;

  bool operator==(const UpgradeRate&) const = default;
  static constexpr std::string_view TypeName = "model.UpgradeRate";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Result", &UpgradeRate::Result, "result"),
        zel::Field("Rate", &UpgradeRate::Rate, "rate"),
        zel::Field("Msg", &UpgradeRate::Msg, "msg"),
    };
  }
};

// One processor's name and firmware version.
struct UpgradeVersionInfo {
  std::string Name;
  std::string Version;

  bool operator==(const UpgradeVersionInfo&) const = default;
  static constexpr std::string_view TypeName = "model.UpgradeVersionInfo";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Name", &UpgradeVersionInfo::Name, "name", zel::OmitEmpty),
        zel::Field("Version", &UpgradeVersionInfo::Version, "version", zel::OmitEmpty),
    };
  }
};

// One "FileInfo" element of the package's file list; each field is an
// element of its field name.
struct UpgradeFileInfo {
  bool IsSupportBroadcast = false;
  bool IsMCUFile = false;
  std::string FileLabel;
  std::string Version;
  std::string Remark;
  std::string Address;
  std::string FileName;
  int64_t ExtendNum = 0;
  bool IsFileAddrNoIncrease = false;

  static constexpr std::string_view XMLName = "FileInfo";
  bool operator==(const UpgradeFileInfo&) const = default;
  static constexpr std::string_view TypeName = "model.UpgradeFileInfo";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("IsSupportBroadcast", &UpgradeFileInfo::IsSupportBroadcast, ""),
        zel::Field("IsMCUFile", &UpgradeFileInfo::IsMCUFile, ""),
        zel::Field("FileLabel", &UpgradeFileInfo::FileLabel, ""),
        zel::Field("Version", &UpgradeFileInfo::Version, ""),
        zel::Field("Remark", &UpgradeFileInfo::Remark, ""),
        zel::Field("Address", &UpgradeFileInfo::Address, ""),
        zel::Field("FileName", &UpgradeFileInfo::FileName, ""),
        zel::Field("ExtendNum", &UpgradeFileInfo::ExtendNum, ""),
        zel::Field("IsFileAddrNoIncrease", &UpgradeFileInfo::IsFileAddrNoIncrease, ""),
    };
  }
};

// The root element "DataPackage" of the package's file list "Config.xml";
// each field is an element of its field name, FileInfos the repeated
// "FileInfo" elements.
struct UpgradeConfig {
  std::string BigMarker;
  std::string DeviceTypes;
  int64_t ModuleID = 0;
  std::string Version;
  bool IsSupportFromScratch = false;
  int64_t StepType = 0;
  std::string CreatePackageTime;
  zel::List<UpgradeFileInfo> FileInfos;

  static constexpr std::string_view XMLName = "DataPackage";
  bool operator==(const UpgradeConfig&) const = default;
  static constexpr std::string_view TypeName = "model.UpgradeConfig";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("BigMarker", &UpgradeConfig::BigMarker, ""),
        zel::Field("DeviceTypes", &UpgradeConfig::DeviceTypes, ""),
        zel::Field("ModuleID", &UpgradeConfig::ModuleID, ""),
        zel::Field("Version", &UpgradeConfig::Version, ""),
        zel::Field("IsSupportFromScratch", &UpgradeConfig::IsSupportFromScratch, ""),
        zel::Field("StepType", &UpgradeConfig::StepType, ""),
        zel::Field("CreatePackageTime", &UpgradeConfig::CreatePackageTime, ""),
        zel::Field("FileInfos", &UpgradeConfig::FileInfos, ""),
    };
  }
};

// ---- Aging tests ------------------------------------------------------------

// Values of AgingTest::Action.
inline constexpr int64_t AgingTestStart = 1;
inline constexpr int64_t AgingTestStop = 2;

enum class OperationTypeEnum : int64_t {
  UsbPlugInsertTest = 1,
  UsbSpeedTest = 2,
  SquareUsbTest = 3,
  NetPortLoopTest = 4,
  ExternalKeyBoardTest = 5,
  ScreenBadPointTest = 6,
  ScreenTouchTest = 7,
  TimecodeInterfaceTest = 8,
};
using enum OperationTypeEnum;

inline constexpr int64_t UsbHub = 0;

// One test request.
struct AgingTest {
  OperationTypeEnum OperationType{};
  int64_t Action = 0;
  std::string Param;

  bool operator==(const AgingTest&) const = default;
  static constexpr std::string_view TypeName = "model.AgingTest";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("OperationType", &AgingTest::OperationType, "operationType"),
        zel::Field("Action", &AgingTest::Action, "action"),
        zel::Field("Param", &AgingTest::Param, "param"),
    };
  }
};

// The hub and port of a USB disk.
struct Position {
  int64_t Port = 0;
  int64_t Hub = 0;

  bool operator==(const Position&) const = default;
  static constexpr std::string_view TypeName = "model.Position";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Port", &Position::Port, "-"),
        zel::Field("Hub", &Position::Hub, "-"),
    };
  }
};

// A USB device with the rates the aging test measured.
struct UsbDevice {
  int64_t ID = 0;
  std::string Name;
  int64_t ConnState = 0;
  double UploadRate = 0;
  double DownloadRate = 0;
  int64_t DataLink = 0;
  std::string DriveLetter;
  bool RealConnState = false;
  zel::List<Position> Positions;

  bool operator==(const UsbDevice&) const = default;
  static constexpr std::string_view TypeName = "model.UsbDevice";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ID", &UsbDevice::ID, "id"),
        zel::Field("Name", &UsbDevice::Name, "name"),
        zel::Field("ConnState", &UsbDevice::ConnState, "connState"),
        zel::Field("UploadRate", &UsbDevice::UploadRate, "uploadRate"),
        zel::Field("DownloadRate", &UsbDevice::DownloadRate, "downloadRate"),
        zel::Field("DataLink", &UsbDevice::DataLink, "dataLink"),
        zel::Field("DriveLetter", &UsbDevice::DriveLetter, "-"),
        zel::Field("RealConnState", &UsbDevice::RealConnState, "-"),
        zel::Field("Positions", &UsbDevice::Positions, "-"),
    };
  }
};

struct KeyboardEvent {
  int64_t ID = 0;
  int64_t Key = 0;
  int64_t Action = 0;

  bool operator==(const KeyboardEvent&) const = default;
  static constexpr std::string_view TypeName = "model.KeyboardEvent";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ID", &KeyboardEvent::ID, "id"),
        zel::Field("Key", &KeyboardEvent::Key, "key"),
        zel::Field("Action", &KeyboardEvent::Action, "action"),
    };
  }
};

struct TimecodeInterfaceLink {
  int64_t SrcID = 0;
  int64_t DstID = 0;
  int64_t LinkState = 0;

  bool operator==(const TimecodeInterfaceLink&) const = default;
  static constexpr std::string_view TypeName = "model.TimecodeInterfaceLink";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("SrcID", &TimecodeInterfaceLink::SrcID, "srcId"),
        zel::Field("DstID", &TimecodeInterfaceLink::DstID, "dstId"),
        zel::Field("LinkState", &TimecodeInterfaceLink::LinkState, "linkState"),
    };
  }
};

// One aging-test result push.
struct AgingTestResult {
  OperationTypeEnum OperationType{};
  int64_t Result = 0;
  zel::List<UsbDevice> UsbDeviceList;
  zel::List<KeyboardEvent> KeyboardEventList;
  zel::List<TimecodeInterfaceLink> TimecodeInterfaceLinkList;

  bool operator==(const AgingTestResult&) const = default;
  static constexpr std::string_view TypeName = "model.AgingTestResult";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("OperationType", &AgingTestResult::OperationType, "operationType"),
        zel::Field("Result", &AgingTestResult::Result, "result"),
        zel::Field("UsbDeviceList", &AgingTestResult::UsbDeviceList, "usbDeviceList"),
        zel::Field("KeyboardEventList", &AgingTestResult::KeyboardEventList, "keyboardEventList"),
        zel::Field("TimecodeInterfaceLinkList", &AgingTestResult::TimecodeInterfaceLinkList,
                   "timecodeInterfaceLinkList"),
    };
  }
};

}  // namespace corvane::protocol::model
