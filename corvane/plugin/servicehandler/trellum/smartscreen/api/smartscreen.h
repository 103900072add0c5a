// The smart-screen service (object "servicehandler.trellum.smartscreen"): the
// time code the control-panel services show and step. They inject it as
// `SmartScreen`.
#pragma once

#include <string_view>

#include "corvane/common/protocol/model/smartscreen.h"
#include "zel/result.h"

namespace corvane::servicehandler::trellum::smartscreen::api {

constexpr std::string_view ComponentID = "go.corvane.servicehandler.trellum.smartscreen";
constexpr std::string_view ObjectName = "servicehandler.trellum.smartscreen";

class ISmartScreen {
 public:
  virtual ~ISmartScreen() = default;
  // A copy of the current time-code record.
  virtual corvane::protocol::model::TimeCodeInfo GetTimeCodeSetting() = 0;
  // The next source, (source + 1) mod 4.
  virtual zel::Error PutNextTimeCodeSource() = 0;
  // The next frame rate, (fps + 1) mod 4, for the generator while paused.
  virtual zel::Error PutNextTimeCodeFPS() = 0;
  // Playing <-> paused.
  virtual zel::Error PutTimeCodeState() = 0;
  virtual zel::Error ResetTimeCodeToStartTime() = 0;
};

}  // namespace corvane::servicehandler::trellum::smartscreen::api
