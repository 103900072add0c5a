// The system stub: a registered route component without routes. It answers
// every command with "commandMessage code is not defined" and every event
// with "message type is not defined".
#pragma once

#include "corvane/plugin/protocolhandler/http/route/route.h"

namespace corvane::protocolhandler::http::system::system::internal {

class Manager final : public corvane::protocolhandler::http::route::RouteComponent {
 public:
  Manager();

 protected:
  zel::Error Routes() override { return {}; }
};

}  // namespace corvane::protocolhandler::http::system::system::internal
