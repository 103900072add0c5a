// The keyboard command service (object
// "servicehandler.trellum.keyboard.command"): key events become actions on
// the selected managed device through the key configuration.
//
// Commands it registers: 1006 (state of the selected device), 1016 (key
// mode), 1032 (MIDI binding), 1098 (media state), 1033 (T-bar calibration),
// 1035 (lid state), 1037 (T-bar position), 1038 (T-bar tolerance), 1034,
// 1036 (bar positions), 1082, 1083 (media-program bindings).
// Events: 1001 (key events, a std::vector<model::KeyEvent>), 1031
// (applications opened or closed) and the panel, data-center and feature
// services' events of MessageTable below.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace corvane::servicehandler::trellum::keyboard::command::api {

constexpr std::string_view ComponentID = "go.corvane.servicehandler.trellum.keyboard.command";
constexpr std::string_view ObjectName = "servicehandler.trellum.keyboard.command";

inline constexpr uint32_t EventKeyEvents = 1001;
inline constexpr uint32_t EventServiceOpenClose = 1031;
// 1006: a model::TrellumDataChange, the selected device's state.
inline constexpr uint32_t CommandDataChange = 1006;
// 1082 / 1083: a list of model::MediaProgramBind.
inline constexpr uint32_t CommandBindMediaProgram = 1082;
inline constexpr uint32_t CommandUnbindMediaProgram = 1083;
// 5001: a model::DataCenterChangeMsg of a model::Device.
inline constexpr uint32_t EventDeviceChanged = 5001;
// 1030: a model::ProjectChange.
inline constexpr uint32_t EventProjectChange = 1030;
// 1006: the client type (int64_t) of a new WebSocket client.
inline constexpr uint32_t EventClientConnected = 1006;
// 1023: list of model::MediaProgramInfo; 1024: model::DeleteProgram; 1025:
// list of server ids (int64_t).
inline constexpr uint32_t EventMediaPrograms = 1023;
inline constexpr uint32_t EventMediaProgramsDeleted = 1024;
inline constexpr uint32_t EventMediaServersDeleted = 1025;

// 1016: a model::FuncModeType (the function-key mode); 1098: none, answers a
// model::MediaKeyState.
inline constexpr uint32_t CommandKeyMode = 1016;
inline constexpr uint32_t CommandMediaState = 1098;
// 1010: MVR selection changed; 1013: enter the time-code mode; 1012: list of
// model::PtzPreset of a camera; 1014: time-code setting changed; 1017: the
// media key pressed through the KVM service.
inline constexpr uint32_t EventMVRSourceChange = 1010;
inline constexpr uint32_t EventEnterTimeCode = 1013;
inline constexpr uint32_t EventPtzPresets = 1012;
inline constexpr uint32_t EventTimeCodeSetting = 1014;
inline constexpr uint32_t EventOnOffMedia = 1017;

// The MIDI section and the lid: 1032 (model::Attributes), 1033
// (model::BarCalibrationInfo), 1035, 1037, 1038 (no data), 1036 (list of
// model::BarPosition); events 0xF3020000 (bar report), 0xF3010000 (knob
// report) and 0xF1001000 (lid report), each a device frame; 1004 (after an
// upgrade), 1008 (model::KeySelfCheckState), 1009 (restore the MIDI lights).
inline constexpr uint32_t CommandMIDIBinding = 1032;
inline constexpr uint32_t CommandBarCalibration = 1033;
inline constexpr uint32_t CommandCapState = 1035;
inline constexpr uint32_t CommandBarPosition = 1036;
inline constexpr uint32_t CommandTBarPosition = 1037;
inline constexpr uint32_t CommandTBarTolerance = 1038;
inline constexpr uint32_t EventBarReport = 0xF3020000;
inline constexpr uint32_t EventKnobReport = 0xF3010000;
inline constexpr uint32_t EventCapReport = 0xF1001000;
inline constexpr uint32_t EventUnlockTBar = 1004;
inline constexpr uint32_t EventKeySelfCheck = 1008;
inline constexpr uint32_t EventRecoverMIDILights = 1009;

// Registration order of the codes.
inline constexpr uint32_t kCommandCodes[] = {1006, 1016, 1032, 1098, 1033, 1035,
                                             1037, 1038, 1034, 1036, 1082, 1083};
inline constexpr uint32_t kEventCodes[] = {1000, 0xF3020000, 1001, 1004, 1010, 10008, 1006,
                                           0xF3010000, 0xF1001000, 1008, 1009, 1013, 1012, 1014,
                                           1023, 1017, 1024, 5001, 1030, 1031, 1025};

}  // namespace corvane::servicehandler::trellum::keyboard::command::api
