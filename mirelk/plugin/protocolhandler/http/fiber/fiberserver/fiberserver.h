// The agent's web-server component: the main program's web server with the
// agent's configuration (one HTTPS listener at "0.0.0.0:"+httpPort, the
// access log on standard output).
#pragma once

#include "corvane/plugin/protocolhandler/http/fiber/fiberserver/internal/fiberserver.h"
#include "mirelk/plugin/protocolhandler/http/fiber/fiberserver/api/fiberserver.h"

namespace mirelk::protocolhandler::http::fiber::fiberserver {

namespace base = corvane::protocolhandler::http::fiber::fiberserver::internal;

class FiberServer final : public base::FiberServer {
 public:
  FiberServer() : base::FiberServer(api::ComponentID) {}

 protected:
  // The initParm's "listen" gives way to "0.0.0.0:" and the environment
  // value "httpPort"; no HTTP listener, no static directory.
  zel::Error Init(const zel::Any& data) override;
  zel::Result<std::unique_ptr<base::AccessLog>> OpenAccessLog() override;
  zel::Error OnRun() override;
};

// "go.mirelk.protocolhandler.http.fiber.fiberserver" 1.0.0; a new object per call.
extern const zel::ComponentRecord Component;

}  // namespace mirelk::protocolhandler::http::fiber::fiberserver
