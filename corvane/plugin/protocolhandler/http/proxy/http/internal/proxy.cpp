#include "corvane/plugin/protocolhandler/http/proxy/http/internal/proxy.h"

#include <arpa/inet.h>

#include <cctype>

namespace corvane::protocolhandler::http::proxy::http::internal {

namespace {

// A DNS name: labels of letters, digits and inner hyphens, dot-separated.
bool HostName(std::string_view h) {
  if (h.empty() || h.size() > 253) return false;
  size_t label = 0;
  for (size_t i = 0; i < h.size(); ++i) {
    char c = h[i];
    if (c == '.') {
      if (label == 0 || h[i - 1] == '-') return false;
      label = 0;
      continue;
    }
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    if (c == '-' && label == 0) return false;
    if (++label > 63) return false;
  }
  return label > 0 && h.back() != '-';
}

}  // namespace

zel::Result<Target> CheckTarget(std::string_view protocol, std::string_view ip, std::string_view port) {
  Target t{protocol.empty() ? "http" : std::string(protocol), std::string(ip), std::string(port)};
  if (t.protocol != "http" && t.protocol != "https") return zel::Error("proxy: protocol must be http or https");
  unsigned char buf[4];
  bool literal = inet_pton(AF_INET, t.ip.c_str(), buf) == 1;
  if (!literal && !HostName(t.ip)) return zel::Error("proxy: Ip must be an IPv4 address or a host name");
  bool digits = !t.port.empty() && t.port.size() <= 5 &&
                t.port.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || std::stoi(t.port) < 1 || std::stoi(t.port) > 65535)
    return zel::Error("proxy: Port must be a number from 1 to 65535");
  return t;
}

}  // namespace corvane::protocolhandler::http::proxy::http::internal
