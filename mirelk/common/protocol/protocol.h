// The records that the KVM agent exchanges with the main program and with the
// supervisor daemon, each carried as the data JSON of one uniform frame.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "zel/list.h"
#include "zel/record.h"

namespace mirelk::protocol {

// Frame tags.
inline constexpr uint32_t TagKeyboardReport = 0x10131F;  // KVMKeyboardControl, to the main program
inline constexpr uint32_t TagMouseReport = 0x10131E;     // MouseControl, to the main program
inline constexpr uint32_t TagServiceStartStop = 0x10131D;  // ServiceInfo, to the daemon
inline constexpr uint32_t TagMVRState = 0x30032D;        // MVRState, from the main program

// Event code of an MVR state push inside the agent.
inline constexpr uint32_t EventMVRState = 1001;

// The keyboard report, laid out like the USB HID boot keyboard report.
struct KVMKeyboardControl {
  uint8_t ModifierKeys = 0;         // HID modifier bits of the held modifiers
  uint8_t Reserved = 0;             // always 0
  std::array<int64_t, 6> Keys{};    // HID usages; only the first is ever set
  bool operator==(const KVMKeyboardControl&) const = default;
  static constexpr std::string_view TypeName = "protocol.KVMKeyboardControl";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("ModifierKeys", &KVMKeyboardControl::ModifierKeys, "modifier_keys"),
                      zel::Field("Reserved", &KVMKeyboardControl::Reserved, "reserved"),
                      zel::Field("Keys", &KVMKeyboardControl::Keys, "keys")};
  }
};

// Button codes of MouseControl::KeyState.
inline constexpr uint8_t USBMousePressUp = 0;
inline constexpr uint8_t USBLeftMousePressDown = 1;
inline constexpr uint8_t USBRightMousePressDown = 2;
inline constexpr uint8_t USBMiddleMousePressDown = 4;
// Wheel steps of MouseControl::Wheel.
inline constexpr uint8_t USBMouseWheelInvalid = 0;
inline constexpr uint8_t USBMouseWheelUp = 1;
inline constexpr uint8_t USBMouseWheelDown = 255;

// The mouse report: button, absolute position in desktop pixels, wheel step.
struct MouseControl {
  uint8_t KeyState = 0;
  int16_t X = 0;
  int16_t Y = 0;
  uint8_t Wheel = 0;
  bool operator==(const MouseControl&) const = default;
  static constexpr std::string_view TypeName = "protocol.MouseControl";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("KeyState", &MouseControl::KeyState, "keyState"),
                      zel::Field("X", &MouseControl::X, "x"), zel::Field("Y", &MouseControl::Y, "y"),
                      zel::Field("Wheel", &MouseControl::Wheel, "wheel")};
  }
};

// A start (1) or stop (2) request for one program of the daemon.
struct ServiceInfo {
  int64_t Index = 0;
  int64_t Action = 0;
  bool operator==(const ServiceInfo&) const = default;
  static constexpr std::string_view TypeName = "protocol.ServiceInfo";
  static constexpr auto Fields() {
    return std::tuple{zel::Field("Index", &ServiceInfo::Index, "index"),
                      zel::Field("Action", &ServiceInfo::Action, "action")};
  }
};

// The main program's MVR state: 1 while an MVR input is shown.
struct MVRState {
  int64_t State = 0;
  bool operator==(const MVRState&) const = default;
  static constexpr std::string_view TypeName = "protocol.MVRState";
  static constexpr auto Fields() { return std::tuple{zel::Field("MVRState", &MVRState::State, "MVRState")}; }
};

// One WebSocket message handed to a link: its bytes and type (2 binary).
struct Message {
  std::string Data;
  int64_t MessageType = 2;
  bool operator==(const Message&) const = default;
};

}  // namespace mirelk::protocol
