// The records of the device XML configuration files, with their XML names
// and validity checks.
//
//   config::LightConfig cfg;
//   if (zel::Error err = config::UnmarshalXML(xmlText, cfg)) ...
//   auto one = cfg.Device.Lights.GetLight(config::LightType::Ambient, 1);
//   if (!one.ok()) return one.error();                     // "must be one of 0,1,2"
//   if (zel::Error err = one->Brightness.Valid(level)) ...  // "must be one of 0,50,100"
//
// Every file has the root element "Corvane" with the attribute "version" and
// one child element "Device"; a file with another root element does not
// decode. Missing attributes and elements leave their fields zero or empty.
// Records are values: copies are independent and == compares contents.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "corvane/common/protocol/config/xml_fields.h"
#include "zel/list.h"
#include "zel/result.h"

namespace corvane::protocol::config {

// The root element of every device XML file.
inline constexpr std::string_view kRootElement = "Corvane";

// ---- Shared attribute groups ----
//
// The groups that carry SupportInfo have it as their base, so IsSupported and
// IsEditable work on each of them. A group absent from a file is all zero:
// neither supported nor editable.

// Support not 0: the feature is present; Editable not 0: the user may change it.
struct SupportInfo {
  int64_t Support = 0;
  int64_t Editable = 0;
  bool IsSupported() const { return Support != 0; }
  bool IsEditable() const { return Editable != 0; }
  bool operator==(const SupportInfo&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Attr("Support", &SupportInfo::Support),
                      xml::Attr("Editable", &SupportInfo::Editable)};
  }
};

// A configured value, its kind, and the factor between the stored integer and
// the shown value.
struct BaseAttr : SupportInfo {
  int64_t Value = 0;
  int64_t DataType = 0;
  float Coefficient = 0;
  // Coefficient, with 0 taken as 1.
  float GetCoefficient() const { return Coefficient == 0 ? 1.0f : Coefficient; }
  bool operator==(const BaseAttr&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Base<SupportInfo>(), xml::Attr("Value", &BaseAttr::Value),
                      xml::Attr("DataType", &BaseAttr::DataType),
                      xml::Attr("Coefficient", &BaseAttr::Coefficient)};
  }
};

// Allowed integers from Min to Max, bounds included.
struct RangeValue : BaseAttr {
  int64_t Min = 0;
  int64_t Max = 0;
  // Fails with "must in [<Min*k>, <Max*k>]" (k the coefficient, two decimals).
  zel::Error Valid(int64_t v) const;
  bool operator==(const RangeValue&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Base<BaseAttr>(), xml::Attr("Min", &RangeValue::Min),
                      xml::Attr("Max", &RangeValue::Max)};
  }
};

struct EnumAttr {
  int64_t Value = 0;
  bool operator==(const EnumAttr&) const = default;
  static constexpr auto XmlFields() { return std::tuple{xml::Attr("Value", &EnumAttr::Value)}; }
};

// Allowed integers, one per child element Enum.
struct EnumValue : BaseAttr {
  zel::List<EnumAttr> Enums;
  // Fails with "must be one of " and the allowed values joined by ",": as
  // integers when the coefficient is 1, else each times it with two decimals.
  zel::Error Valid(int64_t v) const;
  bool operator==(const EnumValue&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Base<BaseAttr>(), xml::Elem("Enum", &EnumValue::Enums)};
  }
};

// A colour's allowed component values.
struct ColorData : SupportInfo {
  RangeValue R;
  RangeValue G;
  RangeValue B;
  bool operator==(const ColorData&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Base<SupportInfo>(), xml::Elem("R", &ColorData::R),
                      xml::Elem("G", &ColorData::G), xml::Elem("B", &ColorData::B)};
  }
};

// ---- Key file (tag 20002) ----

struct KeyFunction {
  int64_t Operation = 0;
  int64_t Mode = 0;
  int64_t Command = 0;
  bool operator==(const KeyFunction&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Attr("Operation", &KeyFunction::Operation),
                      xml::Attr("Mode", &KeyFunction::Mode),
                      xml::Attr("Command", &KeyFunction::Command)};
  }
};

struct Button {
  int64_t ECKey = 0;
  int64_t LongPressTime = 0;
  zel::List<KeyFunction> Functions;
  bool operator==(const Button&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Attr("ECKey", &Button::ECKey),
                      xml::Attr("LongPressTime", &Button::LongPressTime),
                      xml::Elem("Function", &Button::Functions)};
  }
};

struct Command {
  int64_t Value = 0;
  int64_t Customize = 0;
  int64_t Multi = 0;
  std::string Combination;
  std::string Description;
  bool operator==(const Command&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{
        xml::Attr("Value", &Command::Value), xml::Attr("Customize", &Command::Customize),
        xml::Attr("Multi", &Command::Multi), xml::Attr("Combination", &Command::Combination),
        xml::Attr("Description", &Command::Description)};
  }
};

// One group of panel keys; used only when Support is greater than 0.
struct KeyCommon {
  int64_t Support = 0;
  zel::List<Button> Buttons;
  zel::List<Command> Commands;
  bool operator==(const KeyCommon&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Attr("Support", &KeyCommon::Support),
                      xml::Elem("Buttons/Button", &KeyCommon::Buttons),
                      xml::Elem("Commands/Command", &KeyCommon::Commands)};
  }
};

struct KeyEvent {
  int64_t Key = 0;
  int64_t Type = 0;
  bool operator==(const KeyEvent&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Attr("Key", &KeyEvent::Key), xml::Attr("Type", &KeyEvent::Type)};
  }
};

struct SpecialFunction {
  int64_t Value = 0;
  std::string Description;
  zel::List<KeyEvent> Keys;
  bool operator==(const SpecialFunction&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Attr("Value", &SpecialFunction::Value),
                      xml::Attr("Description", &SpecialFunction::Description),
                      xml::Elem("Keys/Key", &SpecialFunction::Keys)};
  }
};

struct Door {
  zel::List<SpecialFunction> SpecialFunctions;
  bool operator==(const Door&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Elem("SpecialFunctions/SpecialFunction", &Door::SpecialFunctions)};
  }
};

struct Keyboard {
  int64_t KeyNumber = 0;
  int64_t PressKeyExcuseTime = 0;
  int64_t ReportDuration = 0;
  KeyCommon Device;
  KeyCommon Screen;
  KeyCommon Layer;
  KeyCommon Input;
  KeyCommon Preset;
  KeyCommon Function;
  KeyCommon MIDI;
  KeyCommon LCD;
  KeyCommon Other;
  struct Door Door;
  bool operator==(const Keyboard&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{
        xml::Attr("KeyNumber", &Keyboard::KeyNumber),
        xml::Attr("PressKeyExcuseTime", &Keyboard::PressKeyExcuseTime),
        xml::Attr("ReportDuration", &Keyboard::ReportDuration),
        xml::Elem("Device", &Keyboard::Device),
        xml::Elem("Screen", &Keyboard::Screen),
        xml::Elem("Layer", &Keyboard::Layer),
        xml::Elem("Input", &Keyboard::Input),
        xml::Elem("Preset", &Keyboard::Preset),
        xml::Elem("Function", &Keyboard::Function),
        xml::Elem("MIDI", &Keyboard::MIDI),
        xml::Elem("LCD", &Keyboard::LCD),
        xml::Elem("Other", &Keyboard::Other),
        xml::Elem("Door", &Keyboard::Door),
    };
  }
};

struct KeyDevice {
  struct Keyboard Keyboard;
  bool operator==(const KeyDevice&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Elem("Keyboard", &KeyDevice::Keyboard)};
  }
};

// ---- Light file (tag 20003) ----

enum class LightType : int64_t {
  GooseNeck = 0,
  Ambient = 1,
  Logo = 2,
  LCDBacklight = 3,
  MIDIKnob = 4,
  MIDIFader = 5,
  Power = 6,
};

struct LightOne : SupportInfo {
  int64_t Index = 0;
  int64_t Position = 0;
  int64_t McuValue = 0;
  int64_t OnHoldTime = 0;
  int64_t OffHoldTime = 0;
  EnumValue OnOff;
  EnumValue Brightness;
  ColorData Color;
  bool operator==(const LightOne&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Base<SupportInfo>(),
                      xml::Attr("Index", &LightOne::Index),
                      xml::Attr("Position", &LightOne::Position),
                      xml::Attr("McuValue", &LightOne::McuValue),
                      xml::Attr("OnHoldTime", &LightOne::OnHoldTime),
                      xml::Attr("OffHoldTime", &LightOne::OffHoldTime),
                      xml::Elem("OnOff", &LightOne::OnOff),
                      xml::Elem("Brightness", &LightOne::Brightness),
                      xml::Elem("Color", &LightOne::Color)};
  }
};

// The lights of one kind.
struct LightData : SupportInfo {
  int64_t LightType = 0;
  zel::List<LightOne> LightOnes;
  // The first light with that Index; else an empty light and "must be one of "
  // with the Index values present, joined by ",".
  zel::Result<LightOne> GetLightOne(int64_t index) const;
  bool operator==(const LightData&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Base<SupportInfo>(), xml::Attr("LightType", &LightData::LightType),
                      xml::Elem("LightOne", &LightData::LightOnes)};
  }
};

struct Lights {
  zel::List<LightData> Light;
  // GetLightOne of the first kind that matches; else an empty light and
  // "must be one of " with the LightType values present, joined by ",".
  zel::Result<LightOne> GetLight(int64_t lightType, int64_t index) const;
  zel::Result<LightOne> GetLight(config::LightType lightType, int64_t index) const {
    return GetLight(static_cast<int64_t>(lightType), index);
  }
  bool operator==(const Lights&) const = default;
  static constexpr auto XmlFields() { return std::tuple{xml::Elem("Light", &Lights::Light)}; }
};

struct LightDevice {
  struct Lights Lights;
  bool operator==(const LightDevice&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Elem("Lights", &LightDevice::Lights)};
  }
};

// ---- Screen file (tag 20004) ----

struct Layout {
  int64_t X = 0;
  int64_t Y = 0;
  int64_t Width = 0;
  int64_t Height = 0;
  bool operator==(const Layout&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Attr("X", &Layout::X), xml::Attr("Y", &Layout::Y),
                      xml::Attr("Width", &Layout::Width), xml::Attr("Height", &Layout::Height)};
  }
};

// A window: attributes x, y, w, h.
struct Resolution {
  int64_t X = 0;
  int64_t Y = 0;
  int64_t W = 0;
  int64_t H = 0;
  bool operator==(const Resolution&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Attr("x", &Resolution::X), xml::Attr("y", &Resolution::Y),
                      xml::Attr("w", &Resolution::W), xml::Attr("h", &Resolution::H)};
  }
};

struct SourceNum {
  int64_t Value = 0;
  bool operator==(const SourceNum&) const = default;
  static constexpr auto XmlFields() { return std::tuple{xml::Attr("Value", &SourceNum::Value)}; }
};

struct SwitchSource : SupportInfo {
  struct SourceNum SourceNum;
  struct Resolution Resolution;
  struct Resolution DefaultCopyResolution;
  bool operator==(const SwitchSource&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Base<SupportInfo>(), xml::Elem("SourceNum", &SwitchSource::SourceNum),
                      xml::Elem("Resolution", &SwitchSource::Resolution),
                      xml::Elem("DefaultCopyResolution", &SwitchSource::DefaultCopyResolution)};
  }
};

struct MVR {
  struct Resolution Resolution;
  bool operator==(const MVR&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Elem("Resolution", &MVR::Resolution)};
  }
};

struct Screen {
  int64_t Type = 0;
  int64_t Index = 0;
  int64_t ScreenId = 0;
  struct Layout Layout;
  struct SwitchSource SwitchSource;
  struct MVR MVR;
  bool operator==(const Screen&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Attr("Type", &Screen::Type),
                      xml::Attr("Index", &Screen::Index),
                      xml::Attr("ScreenId", &Screen::ScreenId),
                      xml::Elem("Layout", &Screen::Layout),
                      xml::Elem("SwitchSource", &Screen::SwitchSource),
                      xml::Elem("MVR", &Screen::MVR)};
  }
};

struct ScreenDevice {
  zel::List<Screen> Screens;
  bool operator==(const ScreenDevice&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Elem("Screens/Screen", &ScreenDevice::Screens)};
  }
};

// ---- Time file (tag 20005) ----

struct Timezone {
  int64_t Id = 0;
  std::string Value;
  std::string DisplayName;
  std::string Description;
  bool operator==(const Timezone&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Attr("Id", &Timezone::Id), xml::Attr("Value", &Timezone::Value),
                      xml::Attr("DisplayName", &Timezone::DisplayName),
                      xml::Attr("Description", &Timezone::Description)};
  }
};

struct Timezones {
  int64_t DefaultTimeZone = 0;
  zel::List<struct Timezone> Timezone;
  bool operator==(const Timezones&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Attr("DefaultTimeZone", &Timezones::DefaultTimeZone),
                      xml::Elem("Timezone", &Timezones::Timezone)};
  }
};

struct DefaultHourMode {
  int64_t Value = 0;
  bool operator==(const DefaultHourMode&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Attr("Value", &DefaultHourMode::Value)};
  }
};

struct TimeDevice {
  struct Timezones Timezones;
  struct DefaultHourMode DefaultHourMode;
  bool operator==(const TimeDevice&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Elem("Timezones", &TimeDevice::Timezones),
                      xml::Elem("DefaultHourMode", &TimeDevice::DefaultHourMode)};
  }
};

// ---- Time-code file (tag 20006) ----

struct TimeCode : SupportInfo {
  bool operator==(const TimeCode&) const = default;
  static constexpr auto XmlFields() { return std::tuple{xml::Base<SupportInfo>()}; }
};

struct TimeCodeDevice {
  struct TimeCode TimeCode;
  bool operator==(const TimeCodeDevice&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Elem("TimeCode", &TimeCodeDevice::TimeCode)};
  }
};

// ---- Monitor file (tag 20007) ----

struct Monitor {
  int64_t Type = 0;
  double Min = 0;
  double Max = 0;
  bool operator==(const Monitor&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Attr("Type", &Monitor::Type), xml::Attr("Min", &Monitor::Min),
                      xml::Attr("Max", &Monitor::Max)};
  }
};

struct Board {
  int64_t Type = 0;
  zel::List<struct Monitor> Monitor;
  bool operator==(const Board&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Attr("Type", &Board::Type), xml::Elem("Monitor", &Board::Monitor)};
  }
};

// The fan ratio for temperatures from TempMin (included) to TempMax (excluded).
struct FanThreshold {
  double TempMin = 0;
  double TempMax = 0;
  uint8_t FanRatio = 0;
  bool operator==(const FanThreshold&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Attr("TempMin", &FanThreshold::TempMin),
                      xml::Attr("TempMax", &FanThreshold::TempMax),
                      xml::Attr("FanRatio", &FanThreshold::FanRatio)};
  }
};

struct Monitors {
  BaseAttr Interval;  // 0 counts as not configured
  zel::List<Board> Boards;
  zel::List<FanThreshold> FanThresholds;
  bool operator==(const Monitors&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Elem("Interval", &Monitors::Interval),
                      xml::Elem("Boards/Board", &Monitors::Boards),
                      xml::Elem("Boards/FanThresholds/FanThreshold", &Monitors::FanThresholds)};
  }
};

struct MonitorDevice {
  struct Monitors Monitors;
  bool operator==(const MonitorDevice&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Elem("Monitors", &MonitorDevice::Monitors)};
  }
};

// ---- Feature file (tag 20008) ----

struct TypeName {
  std::string CNName;
  std::string ENName;
  bool operator==(const TypeName&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Elem("zh_CN", &TypeName::CNName), xml::Elem("en", &TypeName::ENName)};
  }
};

struct LightColor {
  int64_t R = 0;
  int64_t G = 0;
  int64_t B = 0;
  bool operator==(const LightColor&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Attr("R", &LightColor::R), xml::Attr("G", &LightColor::G),
                      xml::Attr("B", &LightColor::B)};
  }
};

struct DeviceSelfCheck : SupportInfo {
  BaseAttr Time;
  BaseAttr LightFlashInterval;
  zel::List<LightColor> LightColors;
  bool operator==(const DeviceSelfCheck&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Base<SupportInfo>(), xml::Elem("Time", &DeviceSelfCheck::Time),
                      xml::Elem("LightFlashInterval", &DeviceSelfCheck::LightFlashInterval),
                      xml::Elem("LightColors/LightColor", &DeviceSelfCheck::LightColors)};
  }
};

// The supported media-server kinds by name.
struct Media : SupportInfo {
  zel::List<std::string> SupportNames;
  bool operator==(const Media&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Base<SupportInfo>(),
                      xml::Elem("SupportNames/Name/@Value", &Media::SupportNames)};
  }
};

struct KVMPreset {
  int64_t MAXCount = 0;
  bool operator==(const KVMPreset&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Elem("MAXCount", &KVMPreset::MAXCount)};
  }
};

struct FeatureDeviceConfig {
  int64_t ModelID = 0;
  std::string Name;
  struct TypeName TypeName;
  SupportInfo Key;
  SupportInfo Light;
  struct DeviceSelfCheck DeviceSelfCheck;
  SupportInfo DeviceMonitor;
  SupportInfo Caps;
  std::string TouchScreenCorrect;
  struct Media Media;
  struct KVMPreset KVMPreset;
  bool operator==(const FeatureDeviceConfig&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Attr("ModuleId", &FeatureDeviceConfig::ModelID),
                      xml::Attr("Name", &FeatureDeviceConfig::Name),
                      xml::Elem("TypeName", &FeatureDeviceConfig::TypeName),
                      xml::Elem("Key", &FeatureDeviceConfig::Key),
                      xml::Elem("Light", &FeatureDeviceConfig::Light),
                      xml::Elem("DeviceSelfCheck", &FeatureDeviceConfig::DeviceSelfCheck),
                      xml::Elem("DeviceMonitor", &FeatureDeviceConfig::DeviceMonitor),
                      xml::Elem("Caps", &FeatureDeviceConfig::Caps),
                      xml::Elem("TouchScreenCorrect", &FeatureDeviceConfig::TouchScreenCorrect),
                      xml::Elem("Media", &FeatureDeviceConfig::Media),
                      xml::Elem("KVMPreset", &FeatureDeviceConfig::KVMPreset)};
  }
};

// ---- Network file (tag 20009) and aging-test file (tag 20011) ----

// One Ethernet port: the number printed beside it, the adapter name (filled
// in from the PC's adapters when read), and its default address settings.
struct Network {
  int64_t SilkScreenName = 0;
  std::string Name;
  std::string DefaultIp;
  std::string DefaultNetMask;
  std::string DefaultGateway;
  bool operator==(const Network&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Attr("SilkScreenName", &Network::SilkScreenName),
                      xml::Attr("Name", &Network::Name),
                      xml::Attr("DefaultIp", &Network::DefaultIp),
                      xml::Attr("DefaultNetMask", &Network::DefaultNetMask),
                      xml::Attr("DefaultGateway", &Network::DefaultGateway)};
  }
};

struct NetworkDevice {
  zel::List<Network> Networks;
  zel::List<Network> BackupNetworks;
  bool operator==(const NetworkDevice&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Elem("Networks/Network", &NetworkDevice::Networks),
                      xml::Elem("BackupNetworks/Network", &NetworkDevice::BackupNetworks)};
  }
};

struct Position {
  int64_t HWPort = 0;
  int64_t Hub = 0;
  bool operator==(const Position&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Attr("HWPort", &Position::HWPort), xml::Attr("Hub", &Position::Hub)};
  }
};

// A USB port under test and where its disk must appear.
struct Interface {
  int64_t ID = 0;
  std::string Name;
  int64_t Type = 0;
  int64_t Speed = 0;
  zel::List<struct Position> Positions;  // one port may be reached at several
  bool operator==(const Interface&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Attr("ID", &Interface::ID), xml::Attr("Name", &Interface::Name),
                      xml::Attr("Type", &Interface::Type), xml::Attr("Speed", &Interface::Speed),
                      xml::Elem("Position", &Interface::Positions)};
  }
};

struct USB : SupportInfo {
  zel::List<Interface> Interfaces;
  bool operator==(const USB&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Base<SupportInfo>(),
                      xml::Elem("Interfaces/Interface", &USB::Interfaces)};
  }
};

struct DataLink {
  int64_t Src = 0;
  int64_t Dst = 0;
  bool operator==(const DataLink&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Attr("Src", &DataLink::Src), xml::Attr("Dst", &DataLink::Dst)};
  }
};

struct TimecodeInterface : SupportInfo {
  zel::List<DataLink> DataLinks;
  bool operator==(const TimecodeInterface&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Base<SupportInfo>(),
                      xml::Elem("DataLinks/DataLink", &TimecodeInterface::DataLinks)};
  }
};

struct AgingTestDevice : SupportInfo {
  zel::List<Network> LoopbackNet;
  struct USB USB;
  struct TimecodeInterface TimecodeInterface;
  bool operator==(const AgingTestDevice&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Base<SupportInfo>(),
                      xml::Elem("LoopbackNet/Network", &AgingTestDevice::LoopbackNet),
                      xml::Elem("USB", &AgingTestDevice::USB),
                      xml::Elem("TimecodeInterface", &AgingTestDevice::TimecodeInterface)};
  }
};

// ---- The files ----

// One device XML file: the root element's name, its version and its Device.
template <class D>
struct DeviceFile {
  std::string XMLName;
  std::string Version;
  D Device;
  bool operator==(const DeviceFile&) const = default;
  static constexpr auto XmlFields() {
    return std::tuple{xml::Attr("version", &DeviceFile::Version),
                      xml::Elem("Device", &DeviceFile::Device)};
  }
};

using KeyConfig = DeviceFile<KeyDevice>;
using LightConfig = DeviceFile<LightDevice>;
using ScreenConfig = DeviceFile<ScreenDevice>;
using TimeConfig = DeviceFile<TimeDevice>;
using TimeCodeConfig = DeviceFile<TimeCodeDevice>;
using MonitorConfig = DeviceFile<MonitorDevice>;
using FeatureConfig = DeviceFile<FeatureDeviceConfig>;
using NetworkConfig = DeviceFile<NetworkDevice>;
using AgingTestConfig = DeviceFile<AgingTestDevice>;

// Decodes one device XML file's text. The root element must be "Corvane"
// ("expected element type <Corvane> but have <X>"); a syntax error or a
// number that does not parse fails too. Found by ParseXMLFile next to the
// record's type.
zel::Error UnmarshalXML(std::string_view text, KeyConfig& out);
zel::Error UnmarshalXML(std::string_view text, LightConfig& out);
zel::Error UnmarshalXML(std::string_view text, ScreenConfig& out);
zel::Error UnmarshalXML(std::string_view text, TimeConfig& out);
zel::Error UnmarshalXML(std::string_view text, TimeCodeConfig& out);
zel::Error UnmarshalXML(std::string_view text, MonitorConfig& out);
zel::Error UnmarshalXML(std::string_view text, FeatureConfig& out);
zel::Error UnmarshalXML(std::string_view text, NetworkConfig& out);
zel::Error UnmarshalXML(std::string_view text, AgingTestConfig& out);

}  // namespace corvane::protocol::config
