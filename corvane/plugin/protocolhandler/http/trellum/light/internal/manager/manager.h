// The light routes under "/tessil/v1/corvane/trellum/": set the console's
// panel lights (command 1014) and read them (1015).
#pragma once

#include "corvane/plugin/protocolhandler/http/route/route.h"

namespace corvane::protocolhandler::http::trellum::light::internal {

class Manager final : public corvane::protocolhandler::http::route::RouteComponent {
 public:
  Manager();

 protected:
  zel::Error Routes() override;
};

}  // namespace corvane::protocolhandler::http::trellum::light::internal
