// The reverse-proxy component "go.corvane.protocolhandler.http.proxy.http"
// (type HTTPProxy). Its route must be the last one registered: it matches
// every path below "/tessil/".
//
// initParm (optional): {"anyTarget": false}. By default a request reaches only
// a registered managed device (an address of the device registry); true lets
// it reach any host the headers name.
#pragma once

#include <tuple>

#include "corvane/plugin/protocolhandler/http/route/route.h"
#include "corvane/plugin/servicehandler/devicediscovery/api/devicediscovery.h"
#include "zel/record.h"

namespace corvane::protocolhandler::http::proxy::http {

struct ProxySettings {
  bool AnyTarget = false;
  bool operator==(const ProxySettings&) const = default;
  static constexpr std::string_view TypeName = "proxy.settings";
  static constexpr auto Fields() { return std::tuple{zel::Field("AnyTarget", &ProxySettings::AnyTarget, "anyTarget")}; }
};

class HTTPProxy final : public corvane::protocolhandler::http::route::RouteComponent {
 public:
  zel::Inject<corvane::servicehandler::devicediscovery::api::IDevicediscovery> DeviceServer{
      this, "devicediscovery.devicediscovery"};

  HTTPProxy();
  zel::Error Proxy(platform::web::Ctx& c);

 protected:
  zel::Error OnInit(const std::string& initParm) override;
  zel::Error OnReady() override;
  zel::Error Routes() override;

 private:
  ProxySettings settings_;
};

// "go.corvane.protocolhandler.http.proxy.http" 1.0.0; a new object per call.
extern const zel::ComponentRecord Component;

}  // namespace corvane::protocolhandler::http::proxy::http
