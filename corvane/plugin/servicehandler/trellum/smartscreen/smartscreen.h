// A minimal smart-screen service until the feature services are built: an
// empty time-code record, and every change fails with a clear error.
#pragma once

#include "corvane/plugin/servicehandler/trellum/smartscreen/api/smartscreen.h"
#include "zel/component.h"
#include "zel/plugin.h"

namespace corvane::servicehandler::trellum::smartscreen {

inline const zel::Error ErrTimeCodeUnavailable{"the time code is not available on this console"};

class Manager final : public zel::Component, public api::ISmartScreen {
 public:
  corvane::protocol::model::TimeCodeInfo GetTimeCodeSetting() override { return {}; }
  zel::Error PutNextTimeCodeSource() override { return ErrTimeCodeUnavailable; }
  zel::Error PutNextTimeCodeFPS() override { return ErrTimeCodeUnavailable; }
  zel::Error PutTimeCodeState() override { return ErrTimeCodeUnavailable; }
  zel::Error ResetTimeCodeToStartTime() override { return ErrTimeCodeUnavailable; }
};

// "go.corvane.servicehandler.trellum.smartscreen" 1.0.0; a new object per call. Registered with the keyboard
// services, whose collaborator it is, under the plugin
// "go.corvane.servicehandler.trellum".
extern const zel::ComponentRecord Component;

}  // namespace corvane::servicehandler::trellum::smartscreen
