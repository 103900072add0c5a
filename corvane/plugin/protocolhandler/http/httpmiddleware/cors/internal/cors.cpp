#include "corvane/plugin/protocolhandler/http/httpmiddleware/cors/internal/cors.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "zel/json.h"

namespace corvane::protocolhandler::http::httpmiddleware::cors::internal {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool IsPrivateV4(uint32_t a) {  // host byte order
  return (a >> 24) == 127 || (a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1) ||
         (a >> 16) == ((192u << 8) | 168) || (a >> 16) == ((169u << 8) | 254);
}

}  // namespace

std::string OriginHost(std::string_view origin) {
  size_t scheme = origin.find("://");
  if (scheme == std::string_view::npos || scheme == 0) return {};
  std::string_view rest = origin.substr(scheme + 3);
  if (rest.empty() || rest.find_first_of("/?#@") != std::string_view::npos) return {};
  if (rest.front() == '[') {
    size_t close = rest.find(']');
    if (close == std::string_view::npos) return {};
    std::string_view after = rest.substr(close + 1);
    if (!after.empty() && after.front() != ':') return {};
    return Lower(rest.substr(1, close - 1));
  }
  return Lower(rest.substr(0, rest.find(':')));
}

bool IsPrivateHost(std::string_view host) {
  if (host.empty()) return false;
  if (host == "localhost" || (host.size() > 10 && host.ends_with(".localhost"))) return true;
  std::string h(host);
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return IsPrivateV4(ntohl(v4.s_addr));
  in6_addr v6{};
  if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) {
    const uint8_t* b = v6.s6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    if ((b[0] & 0xFE) == 0xFC) return true;                  // unique local fc00::/7
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;  // link-local fe80::/10
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      uint32_t a =
          (uint32_t{b[12]} << 24) | (uint32_t{b[13]} << 16) | (uint32_t{b[14]} << 8) | b[15];
      return IsPrivateV4(a);
    }
  }
  return false;
}

std::vector<std::string> OwnHosts() {
  std::vector<std::string> out;
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') out.push_back(Lower(name));
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
      if (i->ifa_addr == nullptr) continue;
      char buf[INET6_ADDRSTRLEN] = {};
      if (i->ifa_addr->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, buf, sizeof buf);
      } else if (i->ifa_addr->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr, buf,
                  sizeof buf);
      } else {
        continue;
      }
      out.push_back(Lower(buf));
    }
    ::freeifaddrs(list);
  }
  return out;
}

OriginPolicy::OriginPolicy(Settings settings, std::vector<std::string> ownHosts)
    : settings_(std::move(settings)), ownHosts_(std::move(ownHosts)) {
  for (auto& o : settings_.AllowOrigins) o = Lower(o);
}

bool OriginPolicy::Allowed(std::string_view origin) const {
  if (origin.empty()) return false;
  const std::string lower = Lower(origin);
  for (const auto& o : settings_.AllowOrigins) {
    if (o == "*" || o == lower) return true;
  }
  if (!settings_.AllowPrivateNetwork) return false;
  const std::string host = OriginHost(origin);
  if (host.empty()) return false;
  return IsPrivateHost(host) ||
         std::find(ownHosts_.begin(), ownHosts_.end(), host) != ownHosts_.end();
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
  return Fiber->AddMiddleware("/", {NewHandler(OriginPolicy(settings_, OwnHosts()))});
}

}  // namespace corvane::protocolhandler::http::httpmiddleware::cors::internal
