// A minimal MVR service until the feature services are built: no input is
// selected or has a signal, and switching fails with a clear error.
#pragma once

#include "corvane/plugin/servicehandler/trellum/mvr/api/mvr.h"
#include "zel/component.h"
#include "zel/plugin.h"

namespace corvane::servicehandler::trellum::mvr {

inline const zel::Error ErrMVRUnavailable{"the MVR service is not available on this console"};

class Manager final : public zel::Component, public api::IMvr {
 public:
  int64_t GetMVRSelectSource() override { return api::MVRNoInput; }
  api::MVRStates GetMVRStates() override { return {0, 0, 0}; }
  std::vector<int64_t> GetEnableSources(const api::MVRStates& states) override {
    return api::EnableSources(states);
  }
  zel::Result<int64_t> PutNextSource() override { return ErrMVRUnavailable; }
};

// "go.corvane.servicehandler.trellum.mvr" 1.0.0; a new object per call. Registered with the keyboard
// services, whose collaborator it is, under the plugin
// "go.corvane.servicehandler.trellum".
extern const zel::ComponentRecord Component;

}  // namespace corvane::servicehandler::trellum::mvr
