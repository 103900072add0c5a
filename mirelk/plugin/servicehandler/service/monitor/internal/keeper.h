// The top-window keeper: once a second the configured windows are brought to
// the front, maximised or restored, and kept above the others; while the
// digitizer calibration tool is open every window is left alone, and when it
// is first found the pointer clicks on it once.
#pragma once

#include <string>
#include <vector>

#include "platform/input/input.h"

namespace mirelk::servicehandler::service::internal {

// The calibration tool's window titles.
inline const std::vector<std::string> kCalibrationTitles = {"数字化器校准工具", "Digitizer Calibration Tool"};
// Where the calibration window is clicked, in desktop pixels.
inline constexpr int32_t kCalibrationClickX = 100, kCalibrationClickY = 120;

class Keeper {
 public:
  Keeper(std::vector<std::string> titles, std::vector<std::string> special)
      : titles_(std::move(titles)), special_(std::move(special)) {}

  // One pass over the titles in order.
  void TopService(platform::input::Session& session);

  bool TopMost() const { return topMost_; }
  const std::string& TopMostTitle() const { return topMostTitle_; }

 private:
  std::vector<std::string> titles_;
  std::vector<std::string> special_;
  bool topMost_ = false;
  std::string topMostTitle_;
};

}  // namespace mirelk::servicehandler::service::internal
