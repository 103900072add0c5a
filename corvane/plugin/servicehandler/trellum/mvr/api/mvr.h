// The MVR service (object "servicehandler.trellum.mvr"): which of the three
// MVR inputs the MVR window of the main screen shows. The control-panel,
// smart-screen and KVM services inject it as `MVR`:
//
//   zel::Inject<corvane::servicehandler::trellum::mvr::api::IMvr> MVR{
//       this, "servicehandler.trellum.mvr"};
//   auto next = MVR->PutNextSource();   // -1 none, 0..2 an input, 3 off
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "zel/result.h"

namespace corvane::servicehandler::trellum::mvr::api {

constexpr std::string_view ComponentID = "go.corvane.servicehandler.trellum.mvr";
constexpr std::string_view ObjectName = "servicehandler.trellum.mvr";

// Selections: 0 MVR1, 1 MVR2, 2 HDMI input, 3 window closed, -1 no input.
inline constexpr int64_t MVRNoInput = -1;
inline constexpr int64_t MVRClosed = 3;
inline constexpr int64_t MVRSignal = 1;

// Commands (from the system routes) and events.
inline constexpr uint32_t CommandGetMVRStateList = 1099;
inline constexpr uint32_t CommandGetMVRState = 1100;
inline constexpr uint32_t CommandEnableMVR = 1101;
inline constexpr uint32_t CommandSwitchSource = 1102;
inline constexpr uint32_t EventSourceTiming = 0x01000300;  // the main MCU's timing report
inline constexpr uint32_t EventServiceOpenClose = 1031;    // a supervised program started/stopped
inline constexpr uint32_t EventMVRStateList = 1010;        // posted: the three input states
// Pushes.
inline constexpr uint32_t TagMVRStateList = 0x30032F;  // [s0,s1,s2]
inline constexpr uint32_t TagMVRState = 0x30032D;      // {"MVRState": 1 shown, 0 not}

using MVRStates = std::array<int64_t, 3>;

// The indexes of the states that are 1, ascending.
inline std::vector<int64_t> EnableSources(const MVRStates& states) {
  std::vector<int64_t> out;
  for (size_t i = 0; i < states.size(); ++i) {
    if (states[i] == MVRSignal) out.push_back(static_cast<int64_t>(i));
  }
  return out;
}

class IMvr {
 public:
  virtual ~IMvr() = default;
  // True when no input has a signal (all three states 0).
  virtual bool CheckMVRSourcesAllEmpty() {
    for (int64_t s : GetMVRStates()) {
      if (s != 0) return false;
    }
    return true;
  }
  // The indexes 0 to 2 of the given states that are 1, ascending.
  virtual std::vector<int64_t> GetEnableSources(const MVRStates& states) = 0;
  // The current selection: -1, 0, 1, 2 or 3.
  virtual int64_t GetMVRSelectSource() = 0;
  // A copy of the signal states of the three inputs, 1 = signal present.
  virtual MVRStates GetMVRStates() = 0;
  // Steps the selection in its cycle order (the inputs with signal, then 3)
  // with the window change, and returns the new one.
  virtual zel::Result<int64_t> PutNextSource() = 0;
};

}  // namespace corvane::servicehandler::trellum::mvr::api
