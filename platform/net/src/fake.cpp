#include "platform/net/net.h"

namespace platform::net {

zel::Result<std::vector<Interface>> FakeNetwork::Interfaces() {
  std::lock_guard lock(mu_);
  if (interfacesError) return interfacesError;
  return interfaces;
}

zel::Result<std::vector<Gateway>> FakeNetwork::DefaultGateways() {
  std::lock_guard lock(mu_);
  if (gatewaysError) return gatewaysError;
  return gateways;
}

zel::Result<PingResult> FakeNetwork::Ping(const std::string& ip, PingOptions opt) {
  std::lock_guard lock(mu_);
  pinged.push_back(ip);
  if (pingError) return pingError;
  auto it = pingReceived.find(ip);
  return PingResult{opt.count, it == pingReceived.end() ? 0 : std::min(it->second, opt.count)};
}

void FakeNetwork::Set(std::vector<Interface> ifs) {
  std::lock_guard lock(mu_);
  interfaces = std::move(ifs);
}

}  // namespace platform::net
