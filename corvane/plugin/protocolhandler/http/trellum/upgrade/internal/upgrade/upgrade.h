// The console upgrade routes under "/tessil/v1/corvane/trellum": start a
// firmware upgrade of the console's hardware from a package on the PC, and
// read its progress, the serial-link detection, the hardware versions and the
// FPGA file attribute (commands 1007 to 1011 of the hardware upgrade service).
#pragma once

#include "corvane/plugin/protocolhandler/http/route/route.h"

namespace corvane::protocolhandler::http::trellum::upgrade::internal {

class Upgrade final : public corvane::protocolhandler::http::route::RouteComponent {
 public:
  Upgrade();

 protected:
  zel::Error Routes() override;
};

}  // namespace corvane::protocolhandler::http::trellum::upgrade::internal
