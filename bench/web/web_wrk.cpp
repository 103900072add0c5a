// Load target for wrk (run_wrk.sh): the web server in a real component runtime
// with its whole middleware (access log, CORS, timing, recover) and a route that
// makes one command round trip to a stand-in service, beside a bare Beast
// handler giving the same reply. Prints the two ports and serves until SIGINT or
// SIGTERM (or --seconds pass).
//
//   web_wrk [--seconds N]
//   -> "PORT fiber <port>" and "PORT bare <port>" on standard output
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "bare_beast.h"
#include "bench/common/web_runtime.h"
#include "bench/common/wrk_target.h"
#include "corvane/plugin/protocolhandler/http/fiber/plugin.h"
#include "corvane/plugin/protocolhandler/http/httpmiddleware/plugin.h"
#include "corvane/plugin/protocolhandler/http/route/route.h"
#include "corvane/plugin/protocolhandler/http/route/testing/testing.h"

namespace {

namespace route = corvane::protocolhandler::http::route;
namespace t = corvane::protocolhandler::http::testing;

constexpr uint32_t kPing = 4242;
constexpr char kPath[] = "/tessil/v1/corvane/bench/ping";
constexpr char kReply[] = R"({"code":0,"data":"pong","message":"ok"})";

// The stand-in service: answers the ping command with a text.
class PingService final : public zel::Component {
 protected:
  zel::Error OnReady() override {
    HandleCommand(kPing, [](const zel::IMessage&) { return zel::ReplyOk(std::string("pong")); });
    return {};
  }
};

// A route component: GET kPath becomes the ping command and its envelope.
class PingRoutes final : public route::RouteComponent {
 public:
  PingRoutes() : RouteComponent("go.corvane.protocolhandler.http.bench") {}

 protected:
  zel::Error Routes() override {
    auto g = Fiber->AddGroupRouter("/tessil/v1/corvane/bench");
    if (!g) return corvane::protocolhandler::http::fiber::fiberserver::api::ErrInvalidServer;
    g->Get("ping", GetData(kPing));
    return {};
  }
};

std::shared_ptr<zel::IMessageHandler> NewService() { return std::make_shared<PingService>(); }
std::shared_ptr<zel::IMessageHandler> NewRoutes() { return std::make_shared<PingRoutes>(); }

std::string Objects(const std::string& dir) {
  return t::Object("go.bench.service", "bench.service") +
         t::MiddlewareObjects() +
         t::Object("go.bench.routes", "bench.routes") +
         t::Object("go.corvane.protocolhandler.http.fiber.fiberserver",
                   "protocolhandler.http.fiber.fiberserver",
                   R"({"requestLogPath":")" + dir + R"(/request.log"})");
}

}  // namespace

int main(int argc, char** argv) {
  bench::WrkTarget target;
  if (!target.Parse(argc, argv)) return 2;

  corvane::protocolhandler::http::fiber::RegisterPlugin();
  corvane::protocolhandler::http::httpmiddleware::RegisterPlugin();
  (void)zel::RegisterPlugin({.ID = "bench",
                             .version = "1.0.0",
                             .components = {{"go.bench.service", "1.0.0", &NewService},
                                            {"go.bench.routes", "1.0.0", &NewRoutes}}});
  bench::WebRuntime runtime;
  if (!runtime.Start(Objects)) return 1;
  std::string base = t::BaseURL();
  t::Response check = t::Get(base + kPath);
  if (base.empty() || check.status != 200 || check.body != kReply) {
    std::fprintf(stderr, "web server answered %ld '%s' %s\n", check.status, check.body.c_str(),
                 check.error.c_str());
    return 1;
  }
  // The same number of I/O threads as the web server's.
  bench::web::BareBeastServer bare(2, kReply, "application/json");
  std::printf("PORT fiber %s\nPORT bare %u\n", base.substr(base.rfind(':') + 1).c_str(),
              static_cast<unsigned>(bare.port()));
  std::fflush(stdout);

  target.Serve();
  runtime.Stop();
  return 0;
}
