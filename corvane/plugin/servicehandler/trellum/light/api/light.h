// The panel light service (object "servicehandler.trellum.light"): keeps the
// console's panel and MIDI lights as clients set them.
//
// Commands handled:
//   1014 set lights: data std::vector<model::Light>* (the route's parsed
//        body); reply code 0 and an empty light list, or 500 with the error
//   1015 get lights: no data; reply the stored lights with their positions
// Event handled: 1004 (upgrade finished): the stored lights are restored.
// Event sent: 1009 (restore the MIDI lights), synchronously, no data.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane::servicehandler::trellum::light::api {

constexpr std::string_view ComponentID = "go.corvane.servicehandler.trellum.light";
constexpr std::string_view ObjectName = "servicehandler.trellum.light";

inline constexpr uint32_t CommandSetLight = 1014;
inline constexpr uint32_t CommandGetLight = 1015;
inline constexpr uint32_t EventUpgradeFinished = 1004;
inline constexpr uint32_t EventRecoveryMidiLight = 1009;

}  // namespace corvane::servicehandler::trellum::light::api
