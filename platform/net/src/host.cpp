#include "platform/net/host.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace platform::net {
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

uint32_t MappedV4(const in6_addr& v6) {
  const uint8_t* b = v6.s6_addr;
  return (uint32_t{b[12]} << 24) | (uint32_t{b[13]} << 16) | (uint32_t{b[14]} << 8) | b[15];
}

// The one text of an address: IPv6 as inet_ntop writes it, IPv4-mapped IPv6
// as IPv4; other texts unchanged.
std::string Canonical(std::string_view ip) {
  std::string s(ip);
  in6_addr v6{};
  if (inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
    char buf[INET6_ADDRSTRLEN] = {};
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      inet_ntop(AF_INET, &v6.s6_addr[12], buf, sizeof buf);
    } else {
      inet_ntop(AF_INET6, &v6, buf, sizeof buf);
    }
    return buf;
  }
  return Lower(s);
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
    if (IN6_IS_ADDR_V4MAPPED(&v6)) return IsPrivateV4(MappedV4(v6));
  }
  return false;
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return Lower(name);
}

std::vector<std::string> LocalAddresses() {
  static std::mutex mu;
  static std::vector<std::string> cached;
  static std::chrono::steady_clock::time_point read{};
  std::lock_guard lock(mu);
  const auto now = std::chrono::steady_clock::now();
  if (read != std::chrono::steady_clock::time_point{} && now - read < std::chrono::seconds(2)) {
    return cached;
  }
  std::vector<std::string> out;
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
      if (std::find(out.begin(), out.end(), buf) == out.end()) out.emplace_back(buf);
    }
    ::freeifaddrs(list);
  }
  // Loopback always reaches this machine, whatever the interface list says.
  for (const char* lo : {"127.0.0.1", "::1"}) {
    if (std::find(out.begin(), out.end(), lo) == out.end()) out.emplace_back(lo);
  }
  cached = out;
  read = now;
  return out;
}

bool IsLocalAddress(std::string_view ip) {
  const std::string want = Canonical(ip);
  if (want.empty()) return false;
  in_addr v4{};
  if (inet_pton(AF_INET, want.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127) return true;
  for (const auto& a : LocalAddresses()) {
    if (Canonical(a) == want) return true;
  }
  return false;
}

bool IsOwnHost(std::string_view host) {
  if (host.empty()) return false;
  const std::string name = HostName();
  if (!name.empty() && Lower(host) == name) return true;
  return IsLocalAddress(host);
}

}  // namespace platform::net
