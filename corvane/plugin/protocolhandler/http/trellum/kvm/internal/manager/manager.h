// The KVM routes under "/tessil/v1/corvane/media": the KVM presets (1092 to
// 1095), activating one (1096), the media mode (1097) and the media key's
// state (1098, answered by the keyboard command service).
#pragma once

#include "corvane/plugin/protocolhandler/http/route/route.h"

namespace corvane::protocolhandler::http::trellum::kvm::internal {

class Manager final : public corvane::protocolhandler::http::route::RouteComponent {
 public:
  Manager();

 protected:
  zel::Error Routes() override;
};

}  // namespace corvane::protocolhandler::http::trellum::kvm::internal
