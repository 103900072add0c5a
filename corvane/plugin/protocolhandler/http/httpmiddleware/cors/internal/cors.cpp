#include "corvane/plugin/protocolhandler/http/httpmiddleware/cors/internal/cors.h"

#include <algorithm>
#include <cctype>

#include "platform/net/host.h"
#include "zel/json.h"

namespace corvane::protocolhandler::http::httpmiddleware::cors::internal {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

OriginPolicy::OriginPolicy(Settings settings) : settings_(std::move(settings)) {
  for (auto& o : settings_.AllowOrigins) o = Lower(o);
}

OriginPolicy::OriginPolicy(Settings settings, std::vector<std::string> ownHosts)
    : OriginPolicy(std::move(settings)) {
  ownHosts_ = std::move(ownHosts);
}

bool OriginPolicy::Allowed(std::string_view origin) const {
  if (origin.empty()) return false;
  const std::string lower = Lower(origin);
  for (const auto& o : settings_.AllowOrigins) {
    if (o == "*" || o == lower) return true;
  }
  if (!settings_.AllowPrivateNetwork) return false;
  const std::string host = platform::net::OriginHost(origin);
  if (host.empty()) return false;
  if (platform::net::IsPrivateHost(host)) return true;
  if (!ownHosts_) return platform::net::IsOwnHost(host);
  return std::find(ownHosts_->begin(), ownHosts_->end(), host) != ownHosts_->end();
}

platform::web::Handler NewHandler(OriginPolicy policy) {
  return [policy = std::move(policy)](platform::web::Ctx& c) -> zel::Error {
    const std::string origin(c.Get("Origin"));
    const bool allowed = policy.Allowed(origin);
    if (c.Method() != "OPTIONS") {
      c.Append("Vary", "Origin");
      if (allowed) {
        c.Set("Access-Control-Allow-Origin", origin);
        c.Set("Access-Control-Allow-Credentials", "true");
      }
      return c.Next();
    }
    c.Append("Vary", "Origin");
    c.Append("Vary", "Access-Control-Request-Method");
    c.Append("Vary", "Access-Control-Request-Headers");
    if (allowed) {
      c.Set("Access-Control-Allow-Origin", origin);
      c.Set("Access-Control-Allow-Methods", kAllowMethods);
      c.Set("Access-Control-Allow-Credentials", "true");
      c.Set("Access-Control-Allow-Headers", "*");
    }
    // The preflight ends here: no route and no later handler sees it.
    c.Status(204);
    return {};
  };
}

zel::Error CorsMiddleware::OnInit(const std::string& initParm) {
  Settings settings;
  if (!initParm.empty()) {
    if (zel::Error err = zel::json::Unmarshal(initParm, settings)) return err;
  }
  settings_ = std::move(settings);
  return {};
}

zel::Error CorsMiddleware::OnRun() {
  return Fiber->AddMiddleware("/", {NewHandler(OriginPolicy(settings_))});
}

}  // namespace corvane::protocolhandler::http::httpmiddleware::cors::internal
