#include "corvane/common/util/network/network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

#include "corvane/common/util/internal/oserror.h"

namespace corvane::util::network {

namespace {

zel::Result<std::vector<std::string>> Ipv4Addresses(bool withLoopback) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    return zel::Error("route ip+net: " + internal::ErrnoText(errno));
  }
  std::vector<std::string> ips;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr) continue;
    in_addr addr{};
    if (a->ifa_addr->sa_family == AF_INET) {
      addr = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr;
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      const auto* a6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
      if (!IN6_IS_ADDR_V4MAPPED(&a6->sin6_addr)) continue;
      std::memcpy(&addr, a6->sin6_addr.s6_addr + 12, 4);
    } else {
      continue;
    }
    if (!withLoopback && (ntohl(addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &addr, text, sizeof text);
    ips.emplace_back(text);
  }
  freeifaddrs(list);
  return ips;
}

}  // namespace

zel::Result<std::vector<std::string>> GetIps() { return Ipv4Addresses(false); }

zel::Result<std::vector<std::string>> GetLocalMachineUsedIps() { return Ipv4Addresses(true); }

}  // namespace corvane::util::network
