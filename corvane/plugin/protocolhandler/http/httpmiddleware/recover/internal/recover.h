// Turns an exception escaping a later handler into an orderly answer with
// status 500.
#pragma once

#include <string>

#include "corvane/plugin/protocolhandler/http/fiber/fiberserver/api/fiberserver.h"
#include "corvane/plugin/protocolhandler/http/route/entry.h"
#include "platform/web/web.h"
#include "zel/zel.h"

namespace corvane::protocolhandler::http::httpmiddleware::recover::internal {

// The current call stack, one frame per line.
std::string StackTrace();

// Passes the request on; on an exception sets status 500 (and the body
// "Internal Server Error" when it is still empty), writes "panic: <what>" and
// the stack to standard error and returns the exception as an error.
platform::web::Handler NewHandler();

class RecoverMiddleware final : public route::SystemOnlyComponent {
 public:
  zel::Inject<corvane::protocolhandler::http::fiber::fiberserver::api::FiberServer> Fiber{
      this, "protocolhandler.http.fiber.fiberserver"};

 protected:
  zel::Error OnRun() override;
};

}  // namespace corvane::protocolhandler::http::httpmiddleware::recover::internal
