// The KVM service (object "servicehandler.trellum.kvm"): forwards the KVM
// agent's pointer and keys to the main MCU's keyboard and mouse emulation
// while the pointer is over the MVR picture, and keeps the KVM presets.
//
// Commands (routes "/tessil/v1/corvane/media/..."):
//   1092 model::KVMPreset -> the stored preset     (add; stored inactive)
//   1093 model::KVMPreset -> the stored preset     (edit)
//   1094 std::vector<int64_t> preset ids            (delete)
//   1095 none -> std::vector<model::KVMPreset>      (list)
//   1096 model::ActiveKVMPresetDto                  (activate)
//   1097 none                                       (media mode switch: posts 1017)
// Events: 1018 model::KVMState (forwarding on/off), 1026 / 1027 zel::Bytes
// (the agent's mouse / keyboard report JSON).
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane::servicehandler::trellum::kvm::api {

constexpr std::string_view ComponentID = "go.corvane.servicehandler.trellum.kvm";
constexpr std::string_view ObjectName = "servicehandler.trellum.kvm";

inline constexpr uint32_t CommandAddPreset = 1092;
inline constexpr uint32_t CommandEditPreset = 1093;
inline constexpr uint32_t CommandDeletePresets = 1094;
inline constexpr uint32_t CommandListPresets = 1095;
inline constexpr uint32_t CommandActivatePreset = 1096;
inline constexpr uint32_t CommandMediaOnOff = 1097;

inline constexpr uint32_t EventMediaMode = 1017;
inline constexpr uint32_t EventKVMState = 1018;
inline constexpr uint32_t EventMouse = 1026;
inline constexpr uint32_t EventKeyboard = 1027;

inline constexpr int64_t PresetActive = 1;
inline constexpr int64_t PresetInactive = 2;

// The largest absolute pointer coordinate of the MCU.
inline constexpr int64_t MCUMousePosVal = 32767;
// The pause between the two edge records of the leave sequence.
inline constexpr int64_t SendTwiceIntervalMs = 20;

}  // namespace corvane::servicehandler::trellum::kvm::api
