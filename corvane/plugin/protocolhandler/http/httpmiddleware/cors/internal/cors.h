// Cross-origin handling: answers preflight requests and marks answers for the
// origins that may use them with credentials.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "corvane/plugin/protocolhandler/http/fiber/fiberserver/api/fiberserver.h"
#include "corvane/plugin/protocolhandler/http/route/entry.h"
#include "platform/web/web.h"
#include "zel/record.h"
#include "zel/zel.h"

namespace corvane::protocolhandler::http::httpmiddleware::cors::internal {

// The component's initParm. Which origins get the allow headers:
// every origin listed in allowOrigins ("*": every origin at all) and, with
// allowPrivateNetwork (the default), every origin whose host is localhost, a
// loopback, private-range or link-local IP literal, or one of the console's
// own names and addresses. Web pages of other origins get no allow headers.
struct Settings {
  std::vector<std::string> AllowOrigins;
  bool AllowPrivateNetwork = true;
  bool operator==(const Settings&) const = default;
  static constexpr auto Fields() {
    return std::tuple{
        zel::Field("AllowOrigins", &Settings::AllowOrigins, "allowOrigins"),
        zel::Field("AllowPrivateNetwork", &Settings::AllowPrivateNetwork, "allowPrivateNetwork"),
    };
  }
};

// The allowed methods, joined as the preflight answer carries them.
inline constexpr std::string_view kAllowMethods = "GET,POST,HEAD,PUT,DELETE,OPTIONS";

class OriginPolicy {
 public:
  // The console's own names and addresses are looked up at each request.
  explicit OriginPolicy(Settings settings);
  // `ownHosts`: a fixed list of the console's own names and addresses (lower case).
  OriginPolicy(Settings settings, std::vector<std::string> ownHosts);
  bool Allowed(std::string_view origin) const;

 private:
  Settings settings_;
  std::optional<std::vector<std::string>> ownHosts_;
};

platform::web::Handler NewHandler(OriginPolicy policy);

class CorsMiddleware final : public route::SystemOnlyComponent {
 public:
  zel::Inject<corvane::protocolhandler::http::fiber::fiberserver::api::FiberServer> Fiber{
      this, "protocolhandler.http.fiber.fiberserver"};

 protected:
  zel::Error OnInit(const std::string& initParm) override;
  zel::Error OnRun() override;

 private:
  Settings settings_;
};

}  // namespace corvane::protocolhandler::http::httpmiddleware::cors::internal
