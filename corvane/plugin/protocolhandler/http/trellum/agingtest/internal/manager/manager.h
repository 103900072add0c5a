// The aging-test routes under "/tessil/v1/corvane/trellum/agingtest/": steer
// the factory aging tests (command 1104) and read their result (1103).
#pragma once

#include "corvane/plugin/protocolhandler/http/route/route.h"

namespace corvane::protocolhandler::http::trellum::agingtest::internal {

class Manager final : public corvane::protocolhandler::http::route::RouteComponent {
 public:
  Manager();

 protected:
  zel::Error Routes() override;
};

}  // namespace corvane::protocolhandler::http::trellum::agingtest::internal
