// The PTZ camera service (object "servicehandler.ptz.ptz"): the stored
// cameras, their periodic ONVIF check with capabilities and presets, preset
// and movement commands, and a camera's stream address for the preview.
//
// Commands handled (data by value or by address, as the routes send them):
//   1065 thumb list    model::PtzSignalQuery       -> model::PtzSignalThumbList
//   1066 detail list   model::PtzSignalQuery       -> model::PtzSignalDetailList
//   1067 add           model::PtzSignal            -> model::PtzSignalDetail
//   1068 update        model::PtzSignalInfo        -> {}
//   1069 delete        std::vector<PtzSignalID>    -> {}
//   1071 set preset    model::PtzPresetBase        -> {}
//   1072 apply preset  model::PtzPresetApply       -> {}
//   1073 move          model::PtzSignalControl     -> {}
//   1074 stream        model::PtzSignalID          -> std::string (rtsp:// with credentials)
// Failures answer 500 or the code of the shared error item (109, 110, 112,
// 114, 115, 102). Records that leave the service carry "password": "".
//
// Pushes tag 0x101602 (the detail list of a refresh cycle) and posts event
// 1012 (std::vector<model::PtzPreset> of the selected camera).
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane::servicehandler::ptz::ptz::api {

constexpr std::string_view ComponentID = "go.corvane.servicehandler.ptz.ptz";
constexpr std::string_view ObjectName = "servicehandler.ptz.ptz";

inline constexpr uint32_t CommandThumbList = 1065;
inline constexpr uint32_t CommandDetailList = 1066;
inline constexpr uint32_t CommandAdd = 1067;
inline constexpr uint32_t CommandUpdate = 1068;
inline constexpr uint32_t CommandDelete = 1069;
inline constexpr uint32_t CommandSetPreset = 1071;
inline constexpr uint32_t CommandApplyPreset = 1072;
inline constexpr uint32_t CommandControl = 1073;
inline constexpr uint32_t CommandVideoURL = 1074;
inline constexpr uint32_t EventPresetsChanged = 1012;
inline constexpr uint32_t TagPtzDetails = 0x101602;

}  // namespace corvane::servicehandler::ptz::ptz::api
