// The web server ("protocolhandler.http.fiber.fiberserver"): the program's one
// HTTP/HTTPS application. Middleware, route and WebSocket components receive it
// by injection and register their work in their own run step:
//
//   zel::Inject<corvane::protocolhandler::http::fiber::fiberserver::api::FiberServer> Fiber{
//       this, "protocolhandler.http.fiber.fiberserver"};
//
//   auto group = Fiber->AddGroupRouter("/tessil/v1/corvane/trellum/");
//   if (!group) return api::ErrInvalidServer;
//   group->Put("peripheral/light", handler);              //
//   "/tessil/v1/corvane/trellum/peripheral/light" Fiber->AddMiddleware("/", {handler}); // every
//   path, registration order
//
// Routing follows platform/web: paths compare without regard to case, a
// trailing slash of the request is ignored, the first registered matching
// route answers, a final "*" segment matches any rest of the path.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/web.h"
#include "zel/result.h"

namespace corvane::protocolhandler::http::fiber::fiberserver::api {

constexpr std::string_view ComponentID = "go.corvane.protocolhandler.http.fiber.fiberserver";
constexpr std::string_view ObjectName = "protocolhandler.http.fiber.fiberserver";

// An HTTP method name in capitals.
using Method = std::string;
inline const Method MethodGet = "GET";
inline const Method MethodPost = "POST";
inline const Method MethodPut = "PUT";
inline const Method MethodDelete = "DELETE";

// The web server has no application yet (before its ready step).
inline const zel::Error ErrInvalidServer{"invalid server"};

using Handler = platform::web::Handler;
using RouteGroup = platform::web::Router;
using StaticOptions = platform::web::StaticOptions;

class FiberServer {
 public:
  virtual ~FiberServer() = default;

  // Opens a route group under `prefix`; `handlers` run before every route of
  // the group. Empty before the server's ready step.
  virtual std::optional<RouteGroup> AddGroupRouter(std::string_view prefix,
                                                   std::vector<Handler> handlers = {}) = 0;
  // Middleware for every path equal to or below `prefix`, in registration order.
  virtual zel::Error AddMiddleware(std::string_view prefix, std::vector<Handler> handlers) = 0;
  // Handlers for one method and exact path.
  virtual zel::Error AddRouter(const Method& method, std::string_view path,
                               std::vector<Handler> handlers) = 0;
  // Serves `dir` below `prefix`; a missing file passes the request on.
  virtual zel::Error AddStatic(std::string_view prefix, const std::string& dir,
                               std::optional<StaticOptions> options = std::nullopt) = 0;
  // Start a listener as a background task and return at once. A listener that
  // cannot start ends the process (see the component).
  virtual zel::Error Listen(const std::string& address) = 0;
  virtual zel::Error ListenTLS(const std::string& address, const std::string& certFile,
                               const std::string& keyFile) = 0;
  // Graceful: listeners close, running requests finish.
  virtual zel::Error Shutdown() = 0;
};

}  // namespace corvane::protocolhandler::http::fiber::fiberserver::api
