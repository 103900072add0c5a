// What the console's panel works on and how it looks: the objects of the
// selected managed device, commands to the control client, key bindings and
// key displays, key events, bars, knobs, the MIDI section and the lights.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>

#include "corvane/common/protocol/key/key.h"
#include "corvane/common/protocol/model/processor.h"
#include "zel/record.h"
#include "zel/result.h"

namespace corvane::protocol::model {

// ---- Objects of the selected device ----------------------------------------

struct Screen {
  int64_t ID = 0;
  int64_t Type = 0;
  int64_t Key = 0;
  int64_t Selected = 0;
  int64_t Actived = 0;
  std::string Name;
  std::string Icon;
  int64_t LockedPgm = 0;

  bool operator==(const Screen&) const = default;
  static constexpr std::string_view TypeName = "model.Screen";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ID", &Screen::ID, "id"),
        zel::Field("Type", &Screen::Type, "type"),
        zel::Field("Key", &Screen::Key, "key"),
        zel::Field("Selected", &Screen::Selected, "selected"),
        zel::Field("Actived", &Screen::Actived, "actived"),
        zel::Field("Name", &Screen::Name, "name"),
        zel::Field("Icon", &Screen::Icon, "icon"),
        zel::Field("LockedPgm", &Screen::LockedPgm, "lockedPgm"),
    };
  }
};

struct Layer {
  int64_t ID = 0;
  int64_t Type = 0;
  int64_t AttachScreenID = 0;
  int64_t SceneType = 0;
  int64_t SourceID = 0;
  int64_t SourceType = 0;
  int64_t Key = 0;
  int64_t ZOrder = 0;
  int64_t Selected = 0;
  std::string Name;
  std::string Icon;

  bool operator==(const Layer&) const = default;
  static constexpr std::string_view TypeName = "model.Layer";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ID", &Layer::ID, "id"),
        zel::Field("Type", &Layer::Type, "type"),
        zel::Field("AttachScreenID", &Layer::AttachScreenID, "attachScreenId"),
        zel::Field("SceneType", &Layer::SceneType, "sceneType"),
        zel::Field("SourceID", &Layer::SourceID, "sourceId"),
        zel::Field("SourceType", &Layer::SourceType, "sourceType"),
        zel::Field("Key", &Layer::Key, "key"),
        zel::Field("ZOrder", &Layer::ZOrder, "zOrder"),
        zel::Field("Selected", &Layer::Selected, "selected"),
        zel::Field("Name", &Layer::Name, "name"),
        zel::Field("Icon", &Layer::Icon, "icon"),
    };
  }
};

struct Input {
  int64_t ID = 0;
  int64_t InputType = 0;
  int64_t SlotID = 0;
  int64_t ConnectorID = 0;
  int64_t SplitID = 0;
  int64_t Signal = 0;
  int64_t Overload = 0;
  int64_t Key = 0;
  std::string Name;
  std::string Icon;

  bool operator==(const Input&) const = default;
  static constexpr std::string_view TypeName = "model.Input";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ID", &Input::ID, "id"),
        zel::Field("InputType", &Input::InputType, "type"),
        zel::Field("SlotID", &Input::SlotID, "slotId"),
        zel::Field("ConnectorID", &Input::ConnectorID, "connectorId"),
        zel::Field("SplitID", &Input::SplitID, "splitId"),
        zel::Field("Signal", &Input::Signal, "signal"),
        zel::Field("Overload", &Input::Overload, "overload"),
        zel::Field("Key", &Input::Key, "key"),
        zel::Field("Name", &Input::Name, "name"),
        zel::Field("Icon", &Input::Icon, "icon"),
    };
  }
};

struct Preset {
  int64_t ID = 0;
  int64_t Type = 0;
  int64_t Key = 0;
  std::string Name;
  std::string Icon;

  bool operator==(const Preset&) const = default;
  static constexpr std::string_view TypeName = "model.Preset";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ID", &Preset::ID, "id"),       zel::Field("Type", &Preset::Type, "type"),
        zel::Field("Key", &Preset::Key, "key"),    zel::Field("Name", &Preset::Name, "name"),
        zel::Field("Icon", &Preset::Icon, "icon"),
    };
  }
};

struct Media {
  int64_t ID = 0;
  int64_t Key = 0;
  int64_t Selected = 0;
  std::string Name;
  std::string Icon;

  bool operator==(const Media&) const = default;
  static constexpr std::string_view TypeName = "model.Media";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ID", &Media::ID, "id"),
        zel::Field("Key", &Media::Key, "key"),
        zel::Field("Selected", &Media::Selected, "selected"),
        zel::Field("Name", &Media::Name, "name"),
        zel::Field("Icon", &Media::Icon, "icon"),
    };
  }
};

struct Cue {
  int64_t ID = 0;
  int64_t Key = 0;
  int64_t Selected = 0;
  int64_t Actived = 0;
  std::string Name;
  std::string Icon;

  bool operator==(const Cue&) const = default;
  static constexpr std::string_view TypeName = "model.Cue";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ID", &Cue::ID, "id"),
        zel::Field("Key", &Cue::Key, "key"),
        zel::Field("Selected", &Cue::Selected, "selected"),
        zel::Field("Actived", &Cue::Actived, "actived"),
        zel::Field("Name", &Cue::Name, "name"),
        zel::Field("Icon", &Cue::Icon, "icon"),
    };
  }
};

struct Func {
  key::Action FuncID{};
  std::string FuncName;
  std::string Icon;
  int64_t State = 0;

  bool operator==(const Func&) const = default;
  static constexpr std::string_view TypeName = "model.Func";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("FuncID", &Func::FuncID, "funcId"),
        zel::Field("FuncName", &Func::FuncName, "funcName"),
        zel::Field("Icon", &Func::Icon, "icon"),
        zel::Field("State", &Func::State, "state"),
    };
  }
};

// The objects of the selected device as the control client sends them.
struct TrellumDataChange {
  std::string SN;
  std::string Mode;
  zel::List<Screen> Screens;
  zel::List<Layer> Layers;
  zel::List<Input> Inputs;
  zel::List<Preset> Presets;
  zel::List<Media> Medias;
  zel::List<Cue> Cues;
  zel::List<Func> Funcs;

  bool operator==(const TrellumDataChange&) const = default;
  static constexpr std::string_view TypeName = "model.TrellumDataChange";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("SN", &TrellumDataChange::SN, "sn"),
        zel::Field("Mode", &TrellumDataChange::Mode, "mode"),
        zel::Field("Screens", &TrellumDataChange::Screens, "screens"),
        zel::Field("Layers", &TrellumDataChange::Layers, "layers"),
        zel::Field("Inputs", &TrellumDataChange::Inputs, "inputs"),
        zel::Field("Presets", &TrellumDataChange::Presets, "presets"),
        zel::Field("Medias", &TrellumDataChange::Medias, "medias"),
        zel::Field("Cues", &TrellumDataChange::Cues, "cues"),
        zel::Field("Funcs", &TrellumDataChange::Funcs, "funcs"),
    };
  }
};

// Object kinds.
inline constexpr int64_t ObjectTypeInvalid = 0;
inline constexpr int64_t ObjectTypeScreen = 1;
inline constexpr int64_t ObjectTypeLayer = 2;
inline constexpr int64_t ObjectTypeInput = 3;
inline constexpr int64_t ObjectTypePreset = 4;
inline constexpr int64_t ObjectTypeMedia = 5;
inline constexpr int64_t ObjectTypeCue = 6;
inline constexpr int64_t ObjectTypeDevice = 7;
inline constexpr int64_t ObjectTypeFunction = 8;
inline constexpr int64_t ObjectTypeMIDI = 9;
inline constexpr int64_t ObjectTypeLCD = 10;
inline constexpr int64_t ObjectTypeOther = 11;
inline constexpr int64_t ObjectTypePtzPreset = 12;

// Screen types (bit values).
inline constexpr int64_t ScreenTypeNormal = 2;
inline constexpr int64_t ScreenTypeAUX = 4;
inline constexpr int64_t ScreenTypeMVR = 8;
inline constexpr int64_t ScreenTypeEcho = 16;
// Layer types (bit values).
inline constexpr int64_t LayerTypeRegular = 2;
inline constexpr int64_t LayerTypeAUX = 4;
inline constexpr int64_t LayerTypeMVR = 8;
inline constexpr int64_t LayerTypeBKG = 16;
inline constexpr int64_t LayerTypeLogo = 32;
// Input types, and the same as object sources.
inline constexpr int64_t InputTypeInput = 2;
inline constexpr int64_t InputTypeCropSource = 8;
inline constexpr int64_t InputTypeSpliceSource = 9;
inline constexpr int64_t ObjectInput = 3;
inline constexpr int64_t ObjectInputCropSource = 9;
inline constexpr int64_t ObjectInputSpliceSource = 10;

// Scene types (bit values).
inline constexpr int64_t SceneTypeInvalid = 0;
inline constexpr int64_t SceneTypeNeither = 1;
inline constexpr int64_t SceneTypePGM = 2;
inline constexpr int64_t SceneTypePVW = 4;
// Activation.
inline constexpr int64_t NotActive = 0;
inline constexpr int64_t PVWActived = 1;
inline constexpr int64_t PGMActived = 2;
// Preset load state (bit values).
inline constexpr int64_t PresetUnLoad = 1;
inline constexpr int64_t PresetLoadedPGM = 2;
inline constexpr int64_t PresetLoadedPVW = 4;

// Selection.
inline constexpr int64_t NoSelected = 0;
inline constexpr int64_t Selected = 1;
inline constexpr int64_t NoSelectedID = -1;
inline constexpr int64_t LayerIsSelect = 1;
inline constexpr int64_t NoLayerIsSelect = 0;
// Signal.
inline constexpr int64_t NoSignal = 0;
inline constexpr int64_t Signal = 1;
inline constexpr int64_t NotOverload = 0;
inline constexpr int64_t Overload = 1;
// Screens.
inline constexpr int64_t ScreenUnActived = 0;
inline constexpr int64_t ScreenActived = 1;
inline constexpr int64_t ScreenPGMLocked = 0;
inline constexpr int64_t ScreenPGMUnLocked = 1;
inline constexpr int64_t ScreenRefreshThreshold = 1;

// Panel.
inline constexpr int64_t PanelUnLocked = 0;
inline constexpr int64_t PanelLocked = 1;
inline constexpr int64_t PGMEditDisabled = 0;
inline constexpr int64_t PGMEditEnable = 1;
inline constexpr int64_t TakeStateNormal = 0;
inline constexpr int64_t TakingState = 1;
inline constexpr int64_t NoEffect = 0;
inline constexpr int64_t Effect = 1;
inline constexpr int64_t PageUp = 0;
inline constexpr int64_t PageDown = 1;
inline constexpr int64_t DeviceRegion = 1;
inline constexpr int64_t ScreenRegion = 2;

// Key-screen groups of the console.
inline constexpr int64_t ScreenTypeHairtailScreen = 0;
inline constexpr int64_t ScreenTypeKeysScreen = 1;
inline constexpr int64_t ScreenTypeSmartScreen = 2;

// Program operations on media, and name limits of key texts.
inline constexpr int64_t ProgramTake = 1;
inline constexpr int64_t ProgramCut = 2;
inline constexpr int64_t ProgramTBar = 3;
inline constexpr int64_t ProgramSelected = 4;
inline constexpr int64_t MaxProgramNameLength = 15;
inline constexpr int64_t MaxPresetNameLength = 28;

// Bounds of UTF-8 lead bytes and sequence lengths, for cutting a text to a
// byte length without splitting a character: a lead byte from 192 to 223
// starts 2 bytes, from 224 3, from 240 4, from 248 5, from 252 to 253 6.
inline constexpr int64_t ByteCode127 = 127;
inline constexpr int64_t ByteCode128 = 128;
inline constexpr int64_t ByteCode191 = 191;
inline constexpr int64_t ByteCode192 = 192;
inline constexpr int64_t ByteCode224 = 224;
inline constexpr int64_t ByteCode240 = 240;
inline constexpr int64_t ByteCode248 = 248;
inline constexpr int64_t ByteCode252 = 252;
inline constexpr int64_t ByteCode253 = 253;
inline constexpr int64_t CodeLength = 0;
inline constexpr int64_t CodeLength2 = 2;
inline constexpr int64_t CodeLength3 = 3;
inline constexpr int64_t CodeLength4 = 4;
inline constexpr int64_t CodeLength5 = 5;
inline constexpr int64_t CodeLength6 = 6;

// ---- Commands to the control client and pushes to key displays --------------

struct PayloadItem {
  int64_t ID = 0;
  int64_t Type = 0;
  std::string Text;

  bool operator==(const PayloadItem&) const = default;
  static constexpr std::string_view TypeName = "model.PayloadItem";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ID", &PayloadItem::ID, "id"),
        zel::Field("Type", &PayloadItem::Type, "type"),
        zel::Field("Text", &PayloadItem::Text, "text"),
    };
  }
};

// One command to the control client.
struct TrellumCommand {
  int64_t Key = 0;
  key::Action Command{};
  zel::List<PayloadItem> Payload;

  bool operator==(const TrellumCommand&) const = default;
  static constexpr std::string_view TypeName = "model.TrellumCommand";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Key", &TrellumCommand::Key, "key"),
        zel::Field("Command", &TrellumCommand::Command, "command"),
        zel::Field("Payload", &TrellumCommand::Payload, "payload"),
    };
  }
};

// What one key shows.
struct KeyDisplayInfo {
  key::State State{};
  int64_t Key = 0;
  std::string Text;
  std::string Icon;

  bool operator==(const KeyDisplayInfo&) const = default;
  static constexpr std::string_view TypeName = "model.KeyDisplayInfo";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("State", &KeyDisplayInfo::State, "state"),
        zel::Field("Key", &KeyDisplayInfo::Key, "key"),
        zel::Field("Text", &KeyDisplayInfo::Text, "text"),
        zel::Field("Icon", &KeyDisplayInfo::Icon, "icon"),
    };
  }
};

// Single-value pushes. A member cannot share its record's name, so the one
// value of MVRState and MediaState is the member `State`; its field name in
// texts and JSON is the record's.
struct MVRState {
  key::State State{};

  bool operator==(const MVRState&) const = default;
  static constexpr std::string_view TypeName = "model.MVRState";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("MVRState", &MVRState::State, "MVRState")};
  }
};

struct MediaState {
  key::State State{};

  bool operator==(const MediaState&) const = default;
  static constexpr std::string_view TypeName = "model.MediaState";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("MediaState", &MediaState::State, "mediaState")};
  }
};

struct MediaKeyState {
  int64_t State = 0;

  bool operator==(const MediaKeyState&) const = default;
  static constexpr std::string_view TypeName = "model.MediaKeyState";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("State", &MediaKeyState::State, "state")};
  }
};

// Internal: the panel's view of KVM-related states.
struct KVMState {
  int64_t MVRSelectState = 0;
  key::State MediaMode{};
  bool LockPanelState = false;

  bool operator==(const KVMState&) const = default;
  static constexpr std::string_view TypeName = "model.KVMState";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("MVRSelectState", &KVMState::MVRSelectState, ""),
        zel::Field("MediaMode", &KVMState::MediaMode, ""),
        zel::Field("LockPanelState", &KVMState::LockPanelState, ""),
    };
  }
};

// ---- Key bindings and function keys ----------------------------------------

// The binding of one key to an object of a device, stored in the user
// database.
struct KeyBinding {
  int64_t ID = 0;
  int64_t Key = 0;
  std::string SN;
  int64_t ObjectID = 0;
  int64_t RelationID = 0;
  int64_t RelationType = 0;
  int64_t ObjectType = 0;
  std::string Content;
  int64_t PageIndex = 0;
  std::string Icon;
  key::State State{};
  int64_t DeviceRegionState = 0;

  bool operator==(const KeyBinding&) const = default;
  static constexpr std::string_view TypeName = "model.KeyBinding";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ID", &KeyBinding::ID, "id"),
        zel::Field("Key", &KeyBinding::Key, "key"),
        zel::Field("SN", &KeyBinding::SN, "sn"),
        zel::Field("ObjectID", &KeyBinding::ObjectID, "objectId"),
        zel::Field("RelationID", &KeyBinding::RelationID, "relationId"),
        zel::Field("RelationType", &KeyBinding::RelationType, "relationType"),
        zel::Field("ObjectType", &KeyBinding::ObjectType, "objectType"),
        zel::Field("Content", &KeyBinding::Content, "content"),
        zel::Field("PageIndex", &KeyBinding::PageIndex, "pageIndex"),
        zel::Field("Icon", &KeyBinding::Icon, "icon"),
        zel::Field("State", &KeyBinding::State, "state"),
        zel::Field("DeviceRegionState", &KeyBinding::DeviceRegionState, "deviceRegionState"),
    };
  }
};

enum class BindingType : int64_t {
  DeleteBinding = 1,
  RefreshBinding = 2,
  UpdateBinding = 3,
};
using enum BindingType;

// A function key's mode, action and operation.
struct FuncKey {
  int64_t Key = 0;
  int64_t Mode = 0;
  int64_t Action = 0;
  int64_t Operation = 0;
  int64_t Type = 0;
  std::string Command;

  bool operator==(const FuncKey&) const = default;
  static constexpr std::string_view TypeName = "model.FuncKey";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Key", &FuncKey::Key, "key"),
        zel::Field("Mode", &FuncKey::Mode, "mode"),
        zel::Field("Action", &FuncKey::Action, "action"),
        zel::Field("Operation", &FuncKey::Operation, "operation"),
        zel::Field("Type", &FuncKey::Type, "type"),
        zel::Field("Command", &FuncKey::Command, "command"),
    };
  }
};

struct KeyFuncParam {
  int64_t Key = 0;
  int64_t Operation = 0;
  int64_t Mode = 0;

  bool operator==(const KeyFuncParam&) const = default;
  static constexpr std::string_view TypeName = "model.KeyFuncParam";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Key", &KeyFuncParam::Key, "key"),
        zel::Field("Operation", &KeyFuncParam::Operation, "operation"),
        zel::Field("Mode", &KeyFuncParam::Mode, "mode"),
    };
  }
};

enum class FuncModeType : int64_t {
  DefaultMode = 0,
  LayerMode = 1,
  CueMode = 2,
  TimeCodeMode = 3,
  NumMode = 4,
};
using enum FuncModeType;

// ---- Key events and timing ---------------------------------------------------

// One classified key event. The key configuration gives it as the XML
// attributes "Key" and "Type" (the field names).
struct KeyEvent {
  int64_t Key = 0;
  int64_t Type = 0;

  bool operator==(const KeyEvent&) const = default;
  static constexpr std::string_view TypeName = "model.KeyEvent";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Key", &KeyEvent::Key, "key"),
        zel::Field("Type", &KeyEvent::Type, "type"),
    };
  }
};

// Event types.
inline constexpr int64_t SingleClick = 1;
inline constexpr int64_t ShortClick = 2;
inline constexpr int64_t LongClick = 3;
inline constexpr int64_t DoubleClick = 4;
inline constexpr int64_t UpClick = 5;
inline constexpr int64_t ComposeClick = 6;
inline constexpr int64_t PressClick = 7;
inline constexpr int64_t Pressing = 8;
// Raw key levels.
inline constexpr int64_t PressKeyDown = 0;
inline constexpr int64_t PressKeyUp = 1;
// Key counts.
inline constexpr int64_t SinglePressKeyLength = 1;
inline constexpr int64_t CombinationKeyLength = 2;
// Times in milliseconds.
inline constexpr int64_t SingleClickTime = 3000;
inline constexpr int64_t DoubleClickTime = 300;
inline constexpr int64_t LongPressTime = 3000;
inline constexpr int64_t CustomizeTime = 300;
inline constexpr int64_t PowerLongPressTime = 5000;
// Invalid markers.
inline constexpr int64_t InvalidKey = -1;
inline constexpr int64_t InvalidLightType = -1;
inline constexpr int64_t InvalidLightIndex = -1;

enum class KeySelfCheckState : int64_t {
  KeySelfCheckExit = 0,
  KeySelfCheckEnter = 1,
};
using enum KeySelfCheckState;

// A key-test request: keys to show as pressed and as released.
struct TestKey {
  zel::List<int64_t> PressKey;
  zel::List<int64_t> UpKey;

  bool operator==(const TestKey&) const = default;
  static constexpr std::string_view TypeName = "model.TestKey";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("PressKey", &TestKey::PressKey, "pressKey"),
        zel::Field("UpKey", &TestKey::UpKey, "upKey"),
    };
  }
};

// ---- Lid and processor inputs -------------------------------------------------

enum class CapState : int64_t {
  CapClose = 0,
  CapOpen = 1,
};
using enum CapState;

struct CapStateReport {
  CapState State{};

  bool operator==(const CapStateReport&) const = default;
  static constexpr std::string_view TypeName = "model.CapStateReport";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("State", &CapStateReport::State, "state")};
  }
};

// The inputs the main MCU reports, and their levels.
inline constexpr int64_t PowerBtn = 0;
inline constexpr int64_t Cap = 1;
inline constexpr int64_t Power0 = 2;
inline constexpr int64_t Power1 = 3;
inline constexpr int64_t LevelLow = 0;
inline constexpr int64_t LevelHigh = 1;

// ---- T-bar and faders ------------------------------------------------------------

// Bars.
inline constexpr int64_t TBar = 0;
inline constexpr int64_t SubboardPushRod1 = 1;
inline constexpr int64_t SubboardPushRod2 = 2;
inline constexpr int64_t SubboardPushRod3 = 3;
// Directions.
inline constexpr int64_t NoDirection = 0;
inline constexpr int64_t Left = 1;
inline constexpr int64_t Right = 2;
// T-bar lock and light states.
inline constexpr int64_t TBarLockedAndOpenLight = 0;
inline constexpr int64_t TBarDirectionUp = 1;
inline constexpr int64_t TBarDirectionDown = 2;
inline constexpr int64_t TBarLockedAndCloseLight = 3;
inline constexpr int64_t TBarLockedAndOpenLightNotReport = 4;

// A bar's position under the unique text of its control.
struct BarPosition {
  std::string Unique;
  int64_t Position = 0;

  bool operator==(const BarPosition&) const = default;
  static constexpr std::string_view TypeName = "model.BarPosition";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Unique", &BarPosition::Unique, "unique"),
        zel::Field("Position", &BarPosition::Position, "value"),
    };
  }
};

// The T-bar's direction and position as sent to a device's server.
struct TBarReportData {
  uint8_t Direction = 0;
  uint32_t Percent = 0;

  bool operator==(const TBarReportData&) const = default;
  static constexpr std::string_view TypeName = "model.TBarReportData";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Direction", &TBarReportData::Direction, "direction"),
        zel::Field("Percent", &TBarReportData::Percent, "percent"),
    };
  }
};

enum class CalibrationSignal : int64_t {
  BottomCalibration = 0,
  TopCalibration = 1,
  StartCalibration = 2,
  ToleranceCalibration = 3,
};
using enum CalibrationSignal;

// A calibration step.
struct BarCalibrationInfo {
  int64_t ID = 0;
  CalibrationSignal Signal{};
  int64_t Tolerance = 0;

  bool operator==(const BarCalibrationInfo&) const = default;
  static constexpr std::string_view TypeName = "model.BarCalibrationInfo";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ID", &BarCalibrationInfo::ID, "id"),
        zel::Field("Signal", &BarCalibrationInfo::Signal, "signal"),
        zel::Field("Tolerance", &BarCalibrationInfo::Tolerance, "tolerance"),
    };
  }
};

// The stored calibration of one bar.
struct BarCalibrationParams {
  int64_t Index = 0;
  int64_t Height = 0;
  int64_t Low = 0;
  int64_t Tolerance = 0;

  bool operator==(const BarCalibrationParams&) const = default;
  static constexpr std::string_view TypeName = "model.BarCalibrationParams";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Index", &BarCalibrationParams::Index, ""),
        zel::Field("Height", &BarCalibrationParams::Height, ""),
        zel::Field("Low", &BarCalibrationParams::Low, ""),
        zel::Field("Tolerance", &BarCalibrationParams::Tolerance, ""),
    };
  }
};

// Internal: the take-over state of one fader.
struct FaBarTakeOverInfo {
  int64_t HardWarePosition = 0;
  int64_t SoftWarePosition = 0;
  bool BarIsTakeOverBySw = false;

  bool operator==(const FaBarTakeOverInfo&) const = default;
  static constexpr std::string_view TypeName = "model.FaBarTakeOverInfo";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("HardWarePosition", &FaBarTakeOverInfo::HardWarePosition, ""),
        zel::Field("SoftWarePosition", &FaBarTakeOverInfo::SoftWarePosition, ""),
        zel::Field("BarIsTakeOverBySw", &FaBarTakeOverInfo::BarIsTakeOverBySw, ""),
    };
  }
};

// Internal: the faders' take-over states by bar index, guarded by the
// record's own mutex (Lock/Unlock around every use of the map).
struct FaBarTakeOverInfoSafeMap {
  void Lock() { mu_.lock(); }
  void Unlock() { mu_.unlock(); }

  std::map<int64_t, FaBarTakeOverInfo> FaBarTakeOverInfoMap;

 private:
  std::mutex mu_;
};

// Internal.
struct ActivatedScreenInfo {
  int64_t ID = 0;
  int64_t Scene = 0;
  int64_t PGMLocked = 0;
  bool ActivedStateChanged = false;

  bool operator==(const ActivatedScreenInfo&) const = default;
  static constexpr std::string_view TypeName = "model.ActivatedScreenInfo";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("ID", &ActivatedScreenInfo::ID, ""),
        zel::Field("Scene", &ActivatedScreenInfo::Scene, ""),
        zel::Field("PGMLocked", &ActivatedScreenInfo::PGMLocked, ""),
        zel::Field("ActivedStateChanged", &ActivatedScreenInfo::ActivedStateChanged, ""),
    };
  }
};

// The bodies of take and cut requests to a device.
struct ReqTake {
  int32_t Direction = 0;
  int32_t EffectSelect = 0;

  bool operator==(const ReqTake&) const = default;
  static constexpr std::string_view TypeName = "model.ReqTake";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Direction", &ReqTake::Direction, "direction"),
        zel::Field("EffectSelect", &ReqTake::EffectSelect, "effectSelect"),
    };
  }
};

struct ReqCut {
  int32_t Direction = 0;

  bool operator==(const ReqCut&) const = default;
  static constexpr std::string_view TypeName = "model.ReqCut";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Direction", &ReqCut::Direction, "direction")};
  }
};

// ---- Knobs -------------------------------------------------------------------------

inline constexpr uint16_t KnobRight = 0;
inline constexpr uint16_t KnobLeft = 1;
// Bounds of the interval between two knob ticks.
inline constexpr int64_t DeltaT0 = 0;
inline constexpr int64_t DeltaT5 = 5;
inline constexpr int64_t DeltaT10 = 10;
inline constexpr int64_t DeltaT15 = 15;
inline constexpr int64_t DeltaT20 = 20;
inline constexpr int64_t DeltaT35 = 35;
inline constexpr int64_t DeltaT60 = 60;
// The divisor of a knob step for an interval below 5, 10, 15, 20, 35 and 60,
// and for 60 or more.
inline constexpr int64_t StepCoefficient0_5 = 30;
inline constexpr int64_t StepCoefficient5_10 = 90;
inline constexpr int64_t StepCoefficient10_15 = 320;
inline constexpr int64_t StepCoefficient15_20 = 1000;
inline constexpr int64_t StepCoefficient20_35 = 2000;
inline constexpr int64_t StepCoefficient35_60 = 4000;
inline constexpr int64_t StepCoefficient60_Max = 1;

// ---- MIDI section -------------------------------------------------------------------

// A MIDI control named by its unique text and its type.
struct Attribute {
  std::string Unique;
  int64_t Type = 0;

  bool operator==(const Attribute&) const = default;
  static constexpr std::string_view TypeName = "model.Attribute";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Unique", &Attribute::Unique, "unique"),
        zel::Field("Type", &Attribute::Type, "type"),
    };
  }
};

// A list of MIDI controls. A member cannot share its record's name, so the
// list is the member `List`; its field name in texts and JSON is
// "Attributes" / "attributes".
struct Attributes {
  zel::List<Attribute> List;

  bool operator==(const Attributes&) const = default;
  static constexpr std::string_view TypeName = "model.Attributes";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Attributes", &Attributes::List, "attributes")};
  }
};

// Internal: a MIDI control with its light.
struct MIDIBinding {
  model::Attribute Attribute;
  int64_t LightIndex = 0;
  model::LightMcu LightMcu;

  bool operator==(const MIDIBinding&) const = default;
  static constexpr std::string_view TypeName = "model.MIDIBinding";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Embed("Attribute", &MIDIBinding::Attribute),
        zel::Field("LightIndex", &MIDIBinding::LightIndex, ""),
        zel::Embed("LightMcu", &MIDIBinding::LightMcu),
    };
  }
};

// Internal: the MIDI bindings with the error of reading them.
struct MidiBindResData {
  model::Attributes Attributes;
  zel::Error Err;

  bool operator==(const MidiBindResData&) const = default;
  static constexpr std::string_view TypeName = "model.MidiBindResData";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Attributes", &MidiBindResData::Attributes, ""),
        zel::Field("Err", &MidiBindResData::Err, "-"),
    };
  }
};

// One MIDI control's value.
struct MIDIReportData {
  std::string Unique;
  float Value = 0;
  int64_t Type = 0;
  int64_t FrameValue = 0;

  bool operator==(const MIDIReportData&) const = default;
  static constexpr std::string_view TypeName = "model.MIDIReportData";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("Unique", &MIDIReportData::Unique, "unique"),
        zel::Field("Value", &MIDIReportData::Value, "value"),
        zel::Field("Type", &MIDIReportData::Type, "type"),
        zel::Field("FrameValue", &MIDIReportData::FrameValue, "frameValue"),
    };
  }
};

// Binding kinds.
inline constexpr int64_t MIDIUnBind = 0;
inline constexpr int64_t MIDIBindKnob = 1;
inline constexpr int64_t MIDIBindFader = 2;

// ---- Lights ------------------------------------------------------------------------

inline constexpr int64_t ColorMax = 255;

// 0 to ColorMax per channel.
struct Color {
  int64_t R = 0;
  int64_t G = 0;
  int64_t B = 0;

  bool operator==(const Color&) const = default;
  static constexpr std::string_view TypeName = "model.Color";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("R", &Color::R, "R"),
        zel::Field("G", &Color::G, "G"),
        zel::Field("B", &Color::B, "B"),
    };
  }
};

// One light's setting.
struct Light {
  int64_t LightType = 0;
  int64_t Mode = 0;
  int64_t Index = 0;
  int64_t OnOff = 0;
  int64_t Position = 0;
  int64_t Brightness = 0;
  model::Color Color;

  bool operator==(const Light&) const = default;
  static constexpr std::string_view TypeName = "model.Light";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("LightType", &Light::LightType, "lightType"),
        zel::Field("Mode", &Light::Mode, "mode"),
        zel::Field("Index", &Light::Index, "index"),
        zel::Field("OnOff", &Light::OnOff, "onOff"),
        zel::Field("Position", &Light::Position, "position"),
        zel::Field("Brightness", &Light::Brightness, "brightness"),
        zel::Field("Color", &Light::Color, "color"),
    };
  }
};

enum class LightType : int64_t {
  GooseNeckLights = 0,
  AmbientLight = 1,
  LogoLights = 2,
  LCDBacklight = 3,
  MidiKnobLight = 4,
  MidiFaderLights = 5,
  PowerLights = 6,
};
using enum LightType;

// On and off.
inline constexpr int64_t LightOnOffClose = 0;
inline constexpr int64_t LightOnOffOpen = 1;
// Modes.
inline constexpr int64_t LightModeNormal = 0;
inline constexpr int64_t LightModeBreathe = 1;
// Fader-light positions.
inline constexpr int64_t LightStay = 0;
inline constexpr int64_t TheStartingPointOfTheLightIsBelow = 1;
inline constexpr int64_t TheLightStartsFromTheTop = 2;
inline constexpr int64_t LightOff = 3;
// Brightness.
inline constexpr int64_t BrightnessNotSpecified = -1;
inline constexpr int64_t BrightnessZero = 0;
inline constexpr int64_t BrightnessLevel1 = 1;

// Internal.
struct LightReq {
  int64_t LightType = 0;
  int64_t Index = 0;

  bool operator==(const LightReq&) const = default;
  static constexpr std::string_view TypeName = "model.LightReq";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("LightType", &LightReq::LightType, ""),
        zel::Field("Index", &LightReq::Index, ""),
    };
  }
};

// Internal: a light as the light configuration describes it, with the value
// the MCU takes, hold times and a coefficient.
struct LightXMLInfo {
  model::Light Light;
  int64_t McuValue = 0;
  int64_t OnHoldTime = 0;
  int64_t OffHoldTime = 0;
  float Coefficient = 0;

  bool operator==(const LightXMLInfo&) const = default;
  static constexpr std::string_view TypeName = "model.LightXMLInfo";
  static constexpr auto Fields() {
    return std::tuple{
        zel::Embed("Light", &LightXMLInfo::Light),
        zel::Field("McuValue", &LightXMLInfo::McuValue, ""),
        zel::Field("OnHoldTime", &LightXMLInfo::OnHoldTime, ""),
        zel::Field("OffHoldTime", &LightXMLInfo::OffHoldTime, ""),
        zel::Field("Coefficient", &LightXMLInfo::Coefficient, ""),
    };
  }
};

}  // namespace corvane::protocol::model
