// Which errors mean a closed connection, which origins may connect, and the
// machine's own addresses.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>

#include "zel/websocket_server.h"

namespace zel {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool ClosingCode(int code) {
  return (code >= 1000 && code <= 1003) || (code >= 1005 && code <= 1013) || code == 1015;
}

// Texts of a gone connection: the rule's own, then the wording this
// platform gives the conditions that Windows reports as socket errors 10013,
// 10035, 10039, 10040, 10050, 10051, 10052, 10053, 10054, 10058, 10060,
// 10064, 10065, and the platform's texts for an end of stream or a
// connection already closed.
constexpr std::array<std::string_view, 25> kClosedTexts = {
    "broken pipe",
    "reset by peer",
    "unexpected eof",
    "use of closed network connection",
    "i/o timeout",
    "permission denied",                              // 10013
    "resource temporarily unavailable",               // 10035
    "destination address required",                   // 10039
    "message too long",                               // 10040
    "network is down",                                // 10050
    "network is unreachable",                         // 10051
    "network dropped connection on reset",            // 10052
    "software caused connection abort",               // 10053
    "cannot send after transport endpoint shutdown",  // 10058
    "connection timed out",                           // 10060
    "host is down",                                   // 10064
    "no route to host",                               // 10065
    "end of file",
    "stream truncated",
    "bad file descriptor",
    "operation canceled",
    "operation aborted",
    "websocket: connection closed",
    "websocket: close sent",
    "websocket: read limit exceeded",
};

// The close codes named in the text ("close 1001").
bool HasClosingCode(std::string_view text) {
  for (size_t at = text.find("close "); at != std::string_view::npos;
       at = text.find("close ", at + 1)) {
    size_t p = at + 6;
    int code = 0;
    size_t digits = 0;
    while (p < text.size() && digits < 5 && std::isdigit(static_cast<unsigned char>(text[p]))) {
      code = code * 10 + (text[p] - '0');
      ++p;
      ++digits;
    }
    if (digits == 4 && ClosingCode(code)) return true;
  }
  return false;
}

bool PrivateOrLoopback(std::string_view host) {
  std::string h(host);
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) {
    const uint32_t a = ntohl(v4.s_addr);
    return (a >> 24) == 127 || (a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1) ||
           (a >> 16) == ((192u << 8) | 168) || (a >> 16) == ((169u << 8) | 254);
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_LINKLOCAL(&v6)) return true;
    if ((v6.s6_addr[0] & 0xFE) == 0xFC) return true;  // fc00::/7 unique local
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      char buf[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, &v6.s6_addr[12], buf, sizeof buf);
      return PrivateOrLoopback(buf);
    }
  }
  return false;
}

// The host of "scheme://host[:port][/...]", lower case, without brackets.
std::string OriginHost(std::string_view origin) {
  size_t p = origin.find("://");
  if (p == std::string_view::npos) return {};
  std::string_view rest = origin.substr(p + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest.front() == '[') {
    size_t close = rest.find(']');
    if (close == std::string_view::npos) return {};
    return Lower(rest.substr(1, close - 1));
  }
  return Lower(rest.substr(0, rest.find(':')));
}

std::string Canonical(std::string_view ip) {
  std::string s(ip);
  in6_addr v6{};
  if (inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
    char buf[INET6_ADDRSTRLEN];
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      inet_ntop(AF_INET, &v6.s6_addr[12], buf, sizeof buf);
    } else {
      inet_ntop(AF_INET6, &v6, buf, sizeof buf);
    }
    return buf;
  }
  return s;
}

}  // namespace

bool IsClosedConnError(std::string_view text) {
  if (text.empty()) return false;
  const std::string lower = Lower(text);
  if (HasClosingCode(lower)) return true;
  return std::any_of(kClosedTexts.begin(), kClosedTexts.end(),
                     [&](std::string_view t) { return lower.find(t) != std::string::npos; });
}

bool IsClosedConnError(const Error& err) { return err && IsClosedConnError(err.Text()); }

bool OriginAllowed(std::string_view origin, const std::vector<std::string>& allow) {
  if (origin.empty()) return true;
  const std::string lower = Lower(origin);
  for (const auto& entry : allow) {
    if (entry == "*" || Lower(entry) == lower) return true;
  }
  const std::string host = OriginHost(origin);
  if (host.empty()) return false;
  if (host == "localhost" || PrivateOrLoopback(host)) return true;
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) == 0 && name[0] != '\0' && Lower(name) == host) {
    return true;
  }
  return IsLocalAddress(host);
}

std::vector<std::string> LocalAddresses() {
  // Interfaces change while the program runs (adapter settings), so the list
  // is read again after a short time.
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
  if (getifaddrs(&list) == 0) {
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
    freeifaddrs(list);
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
  // All of 127.0.0.0/8 is this machine.
  in_addr v4{};
  if (inet_pton(AF_INET, want.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127) return true;
  for (const auto& a : LocalAddresses()) {
    if (Canonical(a) == want) return true;
  }
  return false;
}

std::string HostOfAddr(std::string_view addr) {
  if (!addr.empty() && addr.front() == '[') {
    size_t close = addr.find(']');
    return std::string(
        addr.substr(1, close == std::string_view::npos ? addr.size() - 1 : close - 1));
  }
  const size_t colon = addr.rfind(':');
  if (colon == std::string_view::npos || addr.find(':') != colon) return std::string(addr);
  return std::string(addr.substr(0, colon));
}

}  // namespace zel
