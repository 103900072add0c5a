// The MVR service (object "servicehandler.trellum.mvr"): which input the MVR
// window shows. The control-panel services inject it as `MVR`.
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
inline constexpr int64_t MVRSignal = 1;

using MVRStates = std::array<int64_t, 3>;

class IMvr {
 public:
  virtual ~IMvr() = default;
  virtual int64_t GetMVRSelectSource() = 0;
  // The signal state of the three inputs, 1 = signal present.
  virtual MVRStates GetMVRStates() = 0;
  // The indexes 0 to 2 whose state is 1, ascending.
  virtual std::vector<int64_t> GetEnableSources(const MVRStates& states) = 0;
  // Steps the selection in its cycle order and returns the new one.
  virtual zel::Result<int64_t> PutNextSource() = 0;
};

// The indexes of the states that are 1, ascending.
inline std::vector<int64_t> EnableSources(const MVRStates& states) {
  std::vector<int64_t> out;
  for (size_t i = 0; i < states.size(); ++i) {
    if (states[i] == MVRSignal) out.push_back(static_cast<int64_t>(i));
  }
  return out;
}

}  // namespace corvane::servicehandler::trellum::mvr::api
