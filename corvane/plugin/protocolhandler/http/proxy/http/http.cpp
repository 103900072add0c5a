#include "corvane/plugin/protocolhandler/http/proxy/http/http.h"

#include "corvane/plugin/protocolhandler/http/proxy/http/api/http.h"
#include "corvane/plugin/protocolhandler/http/proxy/http/internal/proxy.h"
#include "platform/http/http.h"
#include "platform/web/web.h"
#include "zel/blocking.h"
#include "zel/format.h"
#include "zel/json.h"

namespace corvane::protocolhandler::http::proxy::http {

namespace route = corvane::protocolhandler::http::route;
using namespace std::chrono_literals;

namespace {

zel::Error Refuse(platform::web::Ctx& c, const std::string& text) {
  return route::RouteComponent::Answer(c, route::EnvelopeText(500, zel::json::Marshal(text), "failed"));
}

}  // namespace

HTTPProxy::HTTPProxy() : RouteComponent(api::ComponentID) {
  options().entry = route::EntryForm::Plain;
  options().logger = route::LoggerKind::Named;
}

zel::Error HTTPProxy::OnInit(const std::string& initParm) {
  ProxySettings s;
  if (!initParm.empty()) {
    if (auto err = zel::json::Unmarshal(initParm, s)) return err;
  }
  settings_ = s;
  return {};
}

zel::Error HTTPProxy::OnReady() {
  if (zel::Error err = RouteComponent::OnReady()) return err;
  Logger()->Debug("http proxy group=%s", api::ComponentID);
  return {};
}

zel::Error HTTPProxy::Routes() {
  auto tessil = Fiber->AddGroupRouter("/tessil");
  if (!tessil) return corvane::protocolhandler::http::fiber::fiberserver::api::ErrInvalidServer;
  for (const char* m : {"GET", "HEAD", "POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
    tessil->Add(m, "*", [this](platform::web::Ctx& c) { return Proxy(c); });
  }
  return {};
}

zel::Error HTTPProxy::Proxy(platform::web::Ctx& c) {
  if (!c.HasHeader("Ip")) return Refuse(c, "请在headers中传入你要代理的IP");
  if (!c.HasHeader("Port")) return Refuse(c, "请在headers中传入你要代理的Port");
  if (!c.HasHeader("Protocol")) Logger()->Debug("current proxy http");
  auto target = internal::CheckTarget(c.Get("Protocol"), c.Get("Ip"), c.Get("Port"));
  if (!target.ok()) {
    Logger()->Error("HttpProxy refused: %v", target.error());
    return Refuse(c, target.error().Text());
  }
  const std::string url = zel::Format("%s://%s:%s%s", target->protocol, target->ip, target->port, c.OriginalURL());
  Logger()->Debug("HttpProxy URL:%s", url);
  if (!settings_.AnyTarget) {
    // Only the managed devices' servers, not any host (or a loopback-only
    // service of this PC).
    auto devices = DeviceServer->GetDevices({});
    bool known = false;
    if (devices.ok()) {
      for (const auto& d : devices->List) known = known || d.IP == target->ip;
    }
    if (!known) {
      zel::Error err = zel::Errorf("proxy: %s is not a registered device", target->ip);
      Logger()->Error("HttpProxy URL:%s, err is %v", url, err);
      return Refuse(c, err.Text());
    }
  }
  platform::web::ForwardTarget t;
  t.scheme = target->protocol;
  t.host = target->ip;
  t.port = target->port;
  t.timeout = 60s;
  platform::http::Trust trust = platform::http::DeviceTrust();
  t.caFile = trust.caFile;
  t.caPath = trust.caPath;
  // Forward hands the I/O thread's other connections over itself when the
  // device is slow to answer.
  if (zel::Error err = platform::web::Forward(c, t)) {
    Logger()->Error("HttpProxy URL:%s, err is %v", url, err);
    return Refuse(c, err.Text());
  }
  return {};
}

namespace {
std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<HTTPProxy>(); }
}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::protocolhandler::http::proxy::http
