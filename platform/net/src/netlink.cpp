#include "netlink.h"

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include "zel/format.h"

namespace platform::net::internal {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Sends one request (its body and attributes in `payload`) and hands every
// answer message to `each`, until the dump's end or the kernel's
// acknowledgement.
zel::Error Exchange(uint16_t type, uint16_t flags, const std::vector<char>& payload,
                    const std::function<void(const nlmsghdr*)>& each) {
  Fd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (fd.get() < 0) return zel::Errorf("netlink socket: %s", std::strerror(errno));
  timeval tv{2, 0};  // the kernel answers at once; never wait for ever
  setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    return zel::Errorf("netlink bind: %s", std::strerror(errno));
  }

  std::vector<char> req(NLMSG_SPACE(payload.size()), 0);
  auto* hdr = reinterpret_cast<nlmsghdr*>(req.data());
  hdr->nlmsg_len = static_cast<uint32_t>(NLMSG_LENGTH(payload.size()));
  hdr->nlmsg_type = type;
  hdr->nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | flags);
  hdr->nlmsg_seq = 1;
  std::memcpy(NLMSG_DATA(hdr), payload.data(), payload.size());
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd.get(), req.data(), hdr->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0) {
    return zel::Errorf("netlink send: %s", std::strerror(errno));
  }

  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = ::recv(fd.get(), buf.data(), buf.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return zel::Errorf("netlink receive: %s", std::strerror(errno));
    if (n == 0) return zel::Error("netlink receive: connection closed");
    // NLMSG_OK and NLMSG_NEXT, without their mixed-sign comparisons.
    size_t left = static_cast<size_t>(n);
    for (auto* m = reinterpret_cast<nlmsghdr*>(buf.data());
         left >= sizeof(nlmsghdr) && m->nlmsg_len >= sizeof(nlmsghdr) && m->nlmsg_len <= left;
         left -= std::min<size_t>(left, NLMSG_ALIGN(m->nlmsg_len)),
               m = reinterpret_cast<nlmsghdr*>(reinterpret_cast<char*>(m) +
                                               NLMSG_ALIGN(m->nlmsg_len))) {
      if (m->nlmsg_type == NLMSG_DONE) return {};
      if (m->nlmsg_type == NLMSG_ERROR) {
        auto* e = static_cast<nlmsgerr*>(NLMSG_DATA(m));
        if (e->error == 0) return {};
        return zel::Errorf("netlink: %s", std::strerror(-e->error));
      }
      each(m);
    }
  }
}

// A request body followed by its attributes.
class Payload {
 public:
  template <class Body>
  explicit Payload(const Body& body) : bytes_(NLMSG_ALIGN(sizeof(Body)), 0) {
    std::memcpy(bytes_.data(), &body, sizeof(Body));
  }
  Payload& Attr(uint16_t type, const void* data, size_t len) {
    const size_t at = bytes_.size();
    bytes_.resize(at + RTA_SPACE(len), 0);
    auto* rta = reinterpret_cast<rtattr*>(bytes_.data() + at);
    rta->rta_type = type;
    rta->rta_len = static_cast<uint16_t>(RTA_LENGTH(len));
    std::memcpy(RTA_DATA(rta), data, len);
    return *this;
  }
  const std::vector<char>& Bytes() const { return bytes_; }

 private:
  std::vector<char> bytes_;
};

zel::Error Dump(uint16_t type, const void* body, size_t bodyLen,
                const std::function<void(const nlmsghdr*)>& each) {
  const auto* p = static_cast<const char*>(body);
  return Exchange(type, NLM_F_DUMP, std::vector<char>(p, p + bodyLen), each);
}

zel::Error Ack(uint16_t type, uint16_t flags, const Payload& p) {
  return Exchange(type, static_cast<uint16_t>(NLM_F_ACK | flags), p.Bytes(),
                  [](const nlmsghdr*) {});
}

zel::Result<in_addr> ParseIPv4(const std::string& what, const std::string& text) {
  in_addr a{};
  if (!IsDottedIPv4(text) || ::inet_pton(AF_INET, text.c_str(), &a) != 1) {
    return zel::Errorf("invalid %s %q: not a dotted IPv4 address", what, text);
  }
  return a;
}

std::string IpText(int family, const void* addr) {
  char text[INET6_ADDRSTRLEN] = {};
  if (::inet_ntop(family, addr, text, sizeof text) == nullptr) return "";
  return text;
}

}  // namespace

zel::Result<std::vector<Interface>> DumpInterfaces() {
  std::vector<Interface> out;
  ifinfomsg link{};
  link.ifi_family = AF_UNSPEC;
  zel::Error err = Dump(RTM_GETLINK, &link, sizeof link, [&](const nlmsghdr* m) {
    if (m->nlmsg_type != RTM_NEWLINK) return;
    const auto* ifi = static_cast<const ifinfomsg*>(NLMSG_DATA(m));
    Interface i;
    i.index = ifi->ifi_index;
    i.adminUp = (ifi->ifi_flags & IFF_UP) != 0;
    i.operUp = (ifi->ifi_flags & IFF_RUNNING) != 0;
    i.loopback = (ifi->ifi_flags & IFF_LOOPBACK) != 0;
    int len = static_cast<int>(IFLA_PAYLOAD(m));
    for (auto* a = IFLA_RTA(ifi); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
      if (a->rta_type == IFLA_IFNAME) {
        i.name = static_cast<const char*>(RTA_DATA(a));
      } else if (a->rta_type == IFLA_ADDRESS && RTA_PAYLOAD(a) == 6) {
        const auto* b = static_cast<const unsigned char*>(RTA_DATA(a));
        i.mac = zel::Format("%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
      }
    }
    out.push_back(std::move(i));
  });
  if (err) return err;
  std::stable_sort(out.begin(), out.end(),
                   [](const Interface& a, const Interface& b) { return a.index < b.index; });

  ifaddrmsg addr{};
  addr.ifa_family = AF_UNSPEC;
  err = Dump(RTM_GETADDR, &addr, sizeof addr, [&](const nlmsghdr* m) {
    if (m->nlmsg_type != RTM_NEWADDR) return;
    const auto* ifa = static_cast<const ifaddrmsg*>(NLMSG_DATA(m));
    if (ifa->ifa_family != AF_INET && ifa->ifa_family != AF_INET6) return;
    Address a;
    a.ipv4 = ifa->ifa_family == AF_INET;
    a.prefixLength = ifa->ifa_prefixlen;
    uint32_t flags = ifa->ifa_flags;
    std::string address, local;
    int len = static_cast<int>(IFA_PAYLOAD(m));
    for (auto* r = IFA_RTA(ifa); RTA_OK(r, len); r = RTA_NEXT(r, len)) {
      if (r->rta_type == IFA_ADDRESS) address = IpText(ifa->ifa_family, RTA_DATA(r));
      if (r->rta_type == IFA_LOCAL) local = IpText(ifa->ifa_family, RTA_DATA(r));
      if (r->rta_type == IFA_FLAGS && RTA_PAYLOAD(r) >= 4) {
        std::memcpy(&flags, RTA_DATA(r), 4);
      }
    }
    // On point-to-point links IFA_ADDRESS is the peer; IFA_LOCAL is ours.
    a.ip = !local.empty() ? local : address;
    a.dynamic = (flags & IFA_F_PERMANENT) == 0;
    for (Interface& i : out) {
      if (i.index == static_cast<int>(ifa->ifa_index)) i.addresses.push_back(a);
    }
  });
  if (err) return err;
  return out;
}

zel::Result<std::vector<Gateway>> DumpDefaultGateways() {
  std::vector<Gateway> out;
  rtmsg rt{};
  rt.rtm_family = AF_INET;
  zel::Error err = Dump(RTM_GETROUTE, &rt, sizeof rt, [&](const nlmsghdr* m) {
    if (m->nlmsg_type != RTM_NEWROUTE) return;
    const auto* r = static_cast<const rtmsg*>(NLMSG_DATA(m));
    if (r->rtm_family != AF_INET || r->rtm_dst_len != 0 || r->rtm_type != RTN_UNICAST) return;
    uint32_t table = r->rtm_table;
    Gateway g;
    int len = static_cast<int>(RTM_PAYLOAD(m));
    for (auto* a = RTM_RTA(r); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
      if (a->rta_type == RTA_TABLE && RTA_PAYLOAD(a) >= 4) std::memcpy(&table, RTA_DATA(a), 4);
      if (a->rta_type == RTA_GATEWAY) g.nextHop = IpText(AF_INET, RTA_DATA(a));
      if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) >= 4) std::memcpy(&g.ifIndex, RTA_DATA(a), 4);
    }
    if (table != RT_TABLE_MAIN) return;
    char name[IF_NAMESIZE] = {};
    if (g.ifIndex > 0 && ::if_indextoname(static_cast<unsigned>(g.ifIndex), name) != nullptr) {
      g.ifName = name;
    }
    out.push_back(std::move(g));
  });
  if (err) return err;
  return out;
}

zel::Error SetIPv4Address(const std::string& name, const std::string& ip,
                          const std::string& netmask) {
  auto addr = ParseIPv4("address", ip);
  if (!addr.ok()) return addr.error();
  auto mask = ParseIPv4("netmask", netmask);
  if (!mask.ok()) return mask.error();
  const uint32_t m = ntohl(mask->s_addr);
  const int prefix = __builtin_popcount(m);
  if (m != (prefix == 0 ? 0u : ~0u << (32 - prefix))) {
    return zel::Errorf("invalid netmask %q: not contiguous", netmask);
  }
  const unsigned index = ::if_nametoindex(name.c_str());
  if (index == 0) return zel::Errorf("no network interface %q", name);
  auto ifs = DumpInterfaces();
  if (!ifs.ok()) return ifs.error();
  for (const auto& i : *ifs) {
    if (i.index != static_cast<int>(index)) continue;
    // Secondary addresses first: removing a primary one takes its
    // secondaries with it.
    for (auto it = i.addresses.rbegin(); it != i.addresses.rend(); ++it) {
      const Address& old = *it;
      if (!old.ipv4) continue;
      in_addr a{};
      ::inet_pton(AF_INET, old.ip.c_str(), &a);
      ifaddrmsg body{};
      body.ifa_family = AF_INET;
      body.ifa_prefixlen = static_cast<unsigned char>(old.prefixLength);
      body.ifa_index = index;
      Payload p(body);
      p.Attr(IFA_LOCAL, &a, sizeof a);
      if (zel::Error err = Ack(RTM_DELADDR, 0, p)) {
        return zel::Errorf("remove %s from %s: %v", old.ip, name, err);
      }
    }
  }
  ifaddrmsg body{};
  body.ifa_family = AF_INET;
  body.ifa_prefixlen = static_cast<unsigned char>(prefix);
  body.ifa_index = index;
  Payload p(body);
  p.Attr(IFA_LOCAL, &*addr, sizeof *addr).Attr(IFA_ADDRESS, &*addr, sizeof *addr);
  if (prefix < 31) {
    in_addr broadcast{htonl(ntohl(addr->s_addr) | ~m)};
    p.Attr(IFA_BROADCAST, &broadcast, sizeof broadcast);
  }
  if (zel::Error err = Ack(RTM_NEWADDR, NLM_F_CREATE | NLM_F_REPLACE, p)) {
    return zel::Errorf("set %s/%d on %s: %v", ip, prefix, name, err);
  }
  return {};
}

zel::Error SetDefaultGateway(const std::string& name, const std::string& gateway) {
  std::optional<in_addr> via;
  if (!gateway.empty()) {
    auto g = ParseIPv4("gateway", gateway);
    if (!g.ok()) return g.error();
    via = *g;
  }
  const unsigned index = ::if_nametoindex(name.c_str());
  if (index == 0) return zel::Errorf("no network interface %q", name);
  auto routes = DumpDefaultGateways();
  if (!routes.ok()) return routes.error();
  auto message = [&] {
    rtmsg rt{};
    rt.rtm_family = AF_INET;
    rt.rtm_table = RT_TABLE_MAIN;
    rt.rtm_protocol = RTPROT_BOOT;
    rt.rtm_scope = RT_SCOPE_UNIVERSE;
    rt.rtm_type = RTN_UNICAST;
    return rt;
  };
  for (const auto& r : *routes) {
    if (r.ifIndex != static_cast<int>(index)) continue;
    Payload p(message());
    const uint32_t oif = index;
    p.Attr(RTA_OIF, &oif, sizeof oif);
    if (zel::Error err = Ack(RTM_DELROUTE, 0, p)) {
      return zel::Errorf("remove the default route of %s: %v", name, err);
    }
  }
  if (!via) return {};
  Payload p(message());
  const uint32_t oif = index;
  p.Attr(RTA_GATEWAY, &*via, sizeof *via).Attr(RTA_OIF, &oif, sizeof oif);
  if (zel::Error err = Ack(RTM_NEWROUTE, NLM_F_CREATE | NLM_F_REPLACE, p)) {
    return zel::Errorf("set the default route of %s through %s: %v", name, gateway, err);
  }
  return {};
}

}  // namespace platform::net::internal
