// Load target for run_wrk.sh: the reverse proxy component in a real
// component runtime (web server, middleware, proxy as the last route) in front
// of a simulated device, and the device itself. Prints both ports and serves
// until SIGINT or SIGTERM (or --seconds pass).
//
//   proxy_wrk [--seconds N]
//   -> "PORT proxy <port>" and "PORT device <port>" on standard output
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "corvane/plugin/protocolhandler/http/fiber/plugin.h"
#include "corvane/plugin/protocolhandler/http/httpmiddleware/plugin.h"
#include "corvane/plugin/protocolhandler/http/proxy/plugin.h"
#include "corvane/plugin/protocolhandler/http/route/testing/testing.h"
#include "corvane/plugin/servicehandler/devicediscovery/api/devicediscovery.h"
#include "bench/common/web_runtime.h"
#include "bench/common/wrk_target.h"
#include "sim/device/device.h"
#include "zel/zel.h"

namespace {

namespace t = corvane::protocolhandler::http::testing;
namespace model = corvane::protocol::model;

// The registry, as the proxy sees it: the one simulated device.
class Registry final : public zel::Component, public corvane::servicehandler::devicediscovery::api::IDevicediscovery {
 public:
  zel::Result<std::vector<int64_t>> GetDeviceClientTypesBySN(const std::string&) override {
    return std::vector<int64_t>{};
  }
  zel::Result<model::DeviceList> GetDevices(const std::vector<int64_t>&) override {
    model::DeviceList l;
    model::Device d;
    d.SN = "BENCH";
    d.IP = "127.0.0.1";
    l.List = {d};
    return l;
  }
  zel::Error UpdateDeviceInfo(const model::Device&) override { return {}; }
};

std::shared_ptr<zel::IMessageHandler> NewRegistry() { return std::make_shared<Registry>(); }

std::string Objects(const std::string& dir) {
  return t::Object("go.bench.registry", "devicediscovery.devicediscovery") +
         t::MiddlewareObjects() +
         t::Object("go.corvane.protocolhandler.http.proxy.http", "protocolhandler.http.proxy.http") +
         t::Object("go.corvane.protocolhandler.http.fiber.fiberserver", "protocolhandler.http.fiber.fiberserver",
                   R"({"requestLogPath":")" + dir + R"(/request.log"})");
}

}  // namespace

int main(int argc, char** argv) {
  bench::WrkTarget target;
  if (!target.Parse(argc, argv)) return 2;

  auto device = sim::device::Device::Start({.ip = "127.0.0.1", .sn = "BENCH", .searchPort = 0});
  if (!device.ok()) {
    std::fprintf(stderr, "device: %s\n", device.error().Text().c_str());
    return 1;
  }
  (*device)->Script("/tessil/v1/bench", {.body = R"({"code":0,"data":"pong","message":"ok"})"});

  corvane::protocolhandler::http::fiber::RegisterPlugin();
  corvane::protocolhandler::http::httpmiddleware::RegisterPlugin();
  corvane::protocolhandler::http::proxy::RegisterPlugin();
  (void)zel::RegisterPlugin(
      {.ID = "bench", .version = "1.0.0", .components = {{"go.bench.registry", "1.0.0", &NewRegistry}}});
  bench::WebRuntime runtime;
  if (!runtime.Start(Objects)) return 1;
  std::string base = t::BaseURL();
  std::printf("PORT proxy %s\nPORT device %u\n", base.substr(base.rfind(':') + 1).c_str(),
              static_cast<unsigned>((*device)->HttpPort()));
  std::fflush(stdout);
  target.Serve();
  runtime.Stop();
  (*device)->Stop();
  return 0;
}
