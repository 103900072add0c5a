// The key trigger (object "servicehandler.trellum.keyboard.tigger"): turns the
// panel's raw key states into key events.
//
// It takes event 0x60000 (a udp::Frame whose first request body carries the
// 32-byte key bitmap, bit 0 = pressed) from the UDP component and from the
// key-test routes, and posts
//   1001  a std::vector<model::KeyEvent>, one record for a single key,
//         several for a combination, to the keyboard command service;
//   1015, 1016, 1019  no data, when a special key combination of the key
//         configuration is held: open the task manager, the VRQ tool, the
//         file explorer (the system service acts on them).
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane::servicehandler::trellum::keyboard::trigger::api {

// The last segment is spelled "tigger": it is part of the configuration format.
constexpr std::string_view ComponentID = "go.corvane.servicehandler.trellum.keyboard.tigger";
constexpr std::string_view ObjectName = "servicehandler.trellum.keyboard.tigger";

inline constexpr uint32_t EventKeyStates = 0x60000;
inline constexpr uint32_t EventKeyEvents = 1001;
inline constexpr uint32_t EventOpenTaskmgr = 1015;
inline constexpr uint32_t EventOpenVRQTool = 1016;
inline constexpr uint32_t EventOpenExplorer = 1019;

// Keys that repeat while held, and when they start to.
inline constexpr int64_t RepeatKeyA = 94;
inline constexpr int64_t RepeatKeyB = 206;
inline constexpr int64_t RepeatAfterMs = 300;

}  // namespace corvane::servicehandler::trellum::keyboard::trigger::api
