// Key action codes, key display states and the special functions of the
// console's panel.
//
// Both Action and State are plain signed integers on the wire (JSON numbers,
// XML attribute values); a value outside the tables is carried as it is. The
// enumerators are also reachable unscoped (key::Take, key::Press).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvane::protocol::key {

// What pressing a key does, as bound in the key configuration. Grouped in
// blocks of a thousand by area; 5021 is not used.
enum class Action : int64_t {
  InvalidAction = 0,
  // Screens.
  ScreenCreate = 1000,
  ScreenSelect = 1001,
  ScreenActive = 1002,
  ScreenUnselect = 1003,
  ScreenDelete = 1004,
  ScreenDeleteMulti = 1005,
  ScreenPageDown = 1006,
  ScreenPageUp = 1007,
  // Layers.
  LayerCreate = 2000,
  LayerSelect = 2001,
  LayerFullscreen = 2002,
  LayerFullOutput = 2003,
  LayerCopy = 2004,
  LayerMirror = 2005,
  LayerTop = 2006,
  LayerUp = 2007,
  LayerBottom = 2008,
  LayerDown = 2009,
  LayerCutout = 2010,
  LayerDelete = 2011,
  LayerDeleteMulti = 2012,
  LayerPageDown = 2013,
  LayerPageUp = 2014,
  // Inputs.
  InputSwitch = 3000,
  InputPageDown = 3001,
  InputPageUp = 3002,
  // Presets.
  PresetSave = 4000,
  PresetSwitch = 4001,
  PresetPageDown = 4002,
  PresetPageUp = 4003,
  PresetCueChange = 4004,
  PresetDeleteMulti = 4005,
  PresetDel = 4006,
  // Function keys.
  Save = 5000,
  Del = 5001,
  FullDel = 5002,
  SaveDevice = 5003,
  MatchPGM = 5004,
  CtrlDown = 5005,
  LockPanel = 5006,
  ScreenFreeze = 5007,
  ScreenFTB = 5008,
  TBarLock = 5009,
  LayerEffectTimeAdd = 5010,
  LayerEffectTimeQuickAdd = 5011,
  LayerEffectTimeMinus = 5012,
  LayerEffectTimeQuickMinus = 5013,
  LayerEffectSwitch = 5014,
  LayerEffectSwitchBack = 5015,
  TBarChange = 5016,
  Take = 5017,
  Cut = 5018,
  Swap = 5019,
  MediaChange = 5020,
  PGMEdit = 5022,
  CtrlUp = 5023,
  UnLockPanel = 5024,
  MVR = 5025,
  // Numeric pad.
  Num0 = 6000,
  Num1 = 6001,
  Num2 = 6002,
  Num3 = 6003,
  Num4 = 6004,
  Num5 = 6005,
  Num6 = 6006,
  Num7 = 6007,
  Num8 = 6008,
  Num9 = 6009,
  NumDot = 6010,
  NumAdd = 6011,
  NumMinus = 6012,
  Back = 6013,
  EnterKey = 6014,
  PageFunc = 6015,
  // Cues.
  PlayCue = 6100,
  ResetCue = 6101,
  StopCue = 6102,
  LastCue = 6103,
  NextCue = 6104,
  PauseCue = 6105,
  // Time code.
  StartTimeCode = 6200,
  ResetTimeCode = 6201,
  TimeCodePutSource = 6202,
  TimeCodePutFPS = 6203,
  // Key label modes.
  SilkDeviceScreen = 6300,
  SilkInput = 6301,
  SilkLayer = 6302,
  SilkPreset = 6303,
  SilkScreenLayer = 6304,
  SilkInputPreset = 6305,
  // Power.
  PowerOffTip = 7000,
  // Devices.
  DeviceSelect = 8000,
  DeviceActive = 8001,
  DeviceUnselect = 8002,
  // PTZ cameras.
  PtzPresetSave = 9000,
  PtzControlUp = 9001,
  PtzControlDown = 9002,
  PtzControlLeft = 9003,
  PtzControlRight = 9004,
  PtzControlStop = 9005,
  PtzPreset1 = 9006,
  PtzSwitchPreset1 = 9007,
  PtzPreset2 = 9008,
  PtzSwitchPreset2 = 9009,
};
using enum Action;

// The display states of a key, one list so that the enumeration and its name
// table cannot drift apart. Grouped in blocks of a hundred by area.
#define CORVANE_KEY_STATES(X)                          \
  X(NoState, -1)                                       \
  X(Press, 0)                                          \
  X(Normal, 1)                                         \
  X(DeviceKeyOfNoDevice, 100)                          \
  X(DeviceKeyOfDeviceNoSelected, 101)                  \
  X(DeviceKeyOfDeviceSelected, 102)                    \
  X(DeviceKeyOfDeviceOperating, 103)                   \
  X(ScreenKeyOfNoScreen, 200)                          \
  X(ScreenKeyOfScreenNoSelected, 201)                  \
  X(ScreenKeyOfScreenSelected, 202)                    \
  X(ScreenKeyOfScreenOperating, 203)                   \
  X(ScreenKeyOfScreenSelectedAndActive, 204)           \
  X(ScreenKeyOfScreenUnSelectedAndActive, 205)         \
  X(LayerKeyOfNoLayer, 300)                            \
  X(LayerKeyOfLayerNoSelected, 301)                    \
  X(LayerKeyOfLayerSelected, 302)                      \
  X(LayerKeyOfPGMLayerLocked, 303)                     \
  X(LayerKeyOfPGMLayerLockedAndSelected, 304)          \
  X(LayerKeyOfPGMLayerLockedAndUnSelected, 305)        \
  X(InputKeyOfNoInterface, 400)                        \
  X(InputKeyOfHasInterfaceNoSignal, 401)               \
  X(InputKeyOfInputHasSignalNoUseBySelectedLayer, 402) \
  X(InputKeyOfInputHasSignalUseBySelectedLayer, 403)   \
  X(InputKeyOfInputNoSignalUseBySelectedLayer, 404)    \
  X(InputKeyOfInputOverloadedSignal, 405)              \
  X(SceneKeyOfNoScene, 500)                            \
  X(SceneKeyOfSceneNotLoad, 501)                       \
  X(SceneKeyOfSceneLoadToPVW, 502)                     \
  X(SceneKeyOfSceneLoadToPGM, 503)                     \
  X(SceneKeyOfNoSceneHasProgram, 504)                  \
  X(SceneKeyOfHasSceneAndProgram, 505)                 \
  X(FTBKeyOfFTBDisable, 600)                           \
  X(FTBKeyOfFTBEnable, 601)                            \
  X(FRZKeyOfFRZDisable, 602)                           \
  X(FRZKeyOfFRZEnable, 603)                            \
  X(DeleteKeyDisable, 604)                             \
  X(DeleteKeyOfSignalDelete, 605)                      \
  X(DeleteKeyOfMultiDelete, 606)                       \
  X(SaveKeyDisable, 607)                               \
  X(SaveKeyEnable, 608)                                \
  X(PGMEditKeyDisable, 609)                            \
  X(PGMEditKeyEnable, 610)                             \
  X(MvrKeyOfNoSignal, 611)                             \
  X(MvrKeyOfHasSignalNoEnable, 612)                    \
  X(MvrKeyOfEnable, 613)                               \
  X(MediaKeyOfNoLink, 614)                             \
  X(MediaKeyOfLink, 615)                               \
  X(MediaKeyEnable, 616)                               \
  X(SwapKeyDisable, 617)                               \
  X(SwapKeyEnable, 618)                                \
  X(LockTBarKeyDisable, 619)                           \
  X(LockTBarKeyEnable, 620)                            \
  X(PageKeyOfDown, 621)                                \
  X(PageKeyOfClear, 622)                               \
  X(DSKKeyNormal, 623)                                 \
  X(DSKKeyEnable, 624)                                 \
  X(MainDisplayEnable, 625)                            \
  X(MainDisplayDisable, 626)                           \
  X(LockPanelDisable, 627)                             \
  X(LockPanelEnable, 628)                              \
  X(CueNoSelect, 629)                                  \
  X(CuePlay, 630)                                      \
  X(CuePause, 631)                                     \
  X(NoTimeCode, 632)                                   \
  X(TimeCodePlay, 633)                                 \
  X(TimeCodePause, 634)                                \
  X(CutNormal, 635)                                    \
  X(TakeNormal, 636)                                   \
  X(Taking, 637)                                       \
  X(CtrlNormal, 638)                                   \
  X(PageKeyOfUp, 639)                                  \
  X(LCDDeviceScreen, 700)                              \
  X(LCDScreen, 701)                                    \
  X(LCDInput, 702)                                     \
  X(LCDLayer, 703)                                     \
  X(LCDPreset, 704)                                    \
  X(LCDScreenLayer, 705)                               \
  X(LCDInputPreset, 706)                               \
  X(PtzPresetDisabled, 800)                            \
  X(PtzPresetEnable, 801)                              \
  X(PtzControlSave, 802)                               \
  X(PtzControlUpState, 803)                            \
  X(PtzControlDownState, 804)                          \
  X(PtzControlLeftState, 805)                          \
  X(PtzControlRightState, 806)                         \
  X(TimeCodeSourceLTC, 900)                            \
  X(TimeCodeSourceMTC, 901)                            \
  X(TimeCodeSourceUSB, 902)                            \
  X(TimeCodeSourceGEN, 903)                            \
  X(TimeCodeFPS24, 910)                                \
  X(TimeCodeFPS25, 911)                                \
  X(TimeCodeFPS2997, 912)                              \
  X(TimeCodeFPS30, 913)                                \
  X(TimeCodeReset, 915)                                \
  X(LayerFullScreenState, 920)                         \
  X(LayerCopyState, 921)                               \
  X(LayerMirrorState, 922)                             \
  X(LayerTopState, 923)                                \
  X(LayerBottomState, 924)                             \
  X(CUEReset, 925)                                     \
  X(CUEStop, 926)                                      \
  X(CUELast, 927)                                      \
  X(CUENext, 928)

// How a key is drawn by the panel and the key-display clients.
enum class State : int64_t {
#define CORVANE_KEY_STATE_ENUMERATOR(name, value) name = value,
  CORVANE_KEY_STATES(CORVANE_KEY_STATE_ENUMERATOR)
#undef CORVANE_KEY_STATE_ENUMERATOR
};
using enum State;

// The programs a function key can open on the console PC.
enum class SpecialFunctionCode : int64_t {
  InvalidFunction = 0,
  OpenTaskmgr = 1,
  OpenVRQTool = 2,
  OpenExplorer = 3,
};
using enum SpecialFunctionCode;

// The state's constant name ("Press", "CUENext"); "State(7)" for a value
// that is not in the table. %v and %s print a state by this name, the
// numeric verbs by its number; actions and special functions print as
// numbers.
std::string String(State state);

// Every state with its name, in table order.
struct StateName {
  State state;
  std::string_view name;
};
std::span<const StateName> AllStates();

}  // namespace corvane::protocol::key
