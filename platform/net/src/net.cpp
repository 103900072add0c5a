#include "platform/net/net.h"

#include <arpa/inet.h>

#include "netlink.h"
#include "zel/format.h"

namespace platform::net {

zel::Result<PingResult> PingIPv4(const std::string& ip, const PingOptions& opt);

namespace {

class Network final : public INetwork {
 public:
  zel::Result<std::vector<Interface>> Interfaces() override { return internal::DumpInterfaces(); }
  zel::Result<std::vector<Gateway>> DefaultGateways() override {
    return internal::DumpDefaultGateways();
  }
  zel::Result<PingResult> Ping(const std::string& ip, PingOptions opt) override {
    return PingIPv4(ip, opt);
  }
};

}  // namespace

std::shared_ptr<INetwork> NewNetwork() { return std::make_shared<Network>(); }

bool IsDottedIPv4(std::string_view text) {
  int parts = 0;
  size_t i = 0;
  while (true) {
    size_t start = i;
    int value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) {
      value = value * 10 + (text[i] - '0');
      ++i;
    }
    const size_t digits = i - start;
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return false;
    ++parts;
    if (i == text.size()) return parts == 4;
    if (text[i] != '.' || parts == 4) return false;
    ++i;
  }
}

std::string PrefixToMask(int prefixLength) {
  if (prefixLength < 0) prefixLength = 0;
  if (prefixLength > 32) prefixLength = 32;
  const uint32_t mask = prefixLength == 0 ? 0 : ~uint32_t{0} << (32 - prefixLength);
  return zel::Format("%d.%d.%d.%d", mask >> 24, (mask >> 16) & 0xFF, (mask >> 8) & 0xFF,
                     mask & 0xFF);
}

std::optional<std::string> MappedIPv4(std::string_view ipv6) {
  in6_addr a{};
  if (::inet_pton(AF_INET6, std::string(ipv6).c_str(), &a) != 1) return std::nullopt;
  if (!IN6_IS_ADDR_V4MAPPED(&a)) return std::nullopt;
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a.s6_addr[12], text, sizeof text);
  return std::string(text);
}

}  // namespace platform::net

namespace platform::net {

zel::Error SetIPv4Address(const std::string& name, const std::string& ip,
                          const std::string& netmask) {
  return internal::SetIPv4Address(name, ip, netmask);
}

zel::Error SetDefaultGateway(const std::string& name, const std::string& gateway) {
  return internal::SetDefaultGateway(name, gateway);
}

}  // namespace platform::net
