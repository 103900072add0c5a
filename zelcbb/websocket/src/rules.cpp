// Which errors mean a closed connection and which origins may connect.
#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/net/host.h"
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
  const std::string host = platform::net::OriginHost(origin);
  if (host.empty()) return false;
  return platform::net::IsPrivateHost(host) || platform::net::IsOwnHost(host);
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
