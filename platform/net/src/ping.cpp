#include <arpa/inet.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <set>

#include "platform/net/net.h"
#include "zel/format.h"

namespace platform::net {
namespace {

uint16_t Checksum(const uint8_t* data, size_t len) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < len; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  if (len % 2 != 0) sum += static_cast<uint32_t>(data[len - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

struct Socket {
  int fd = -1;
  bool raw = false;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// Shared by the real network object (net.cpp).
zel::Result<PingResult> PingIPv4(const std::string& ip, const PingOptions& opt) {
  in_addr dst{};
  if (!IsDottedIPv4(ip) || ::inet_pton(AF_INET, ip.c_str(), &dst) != 1) {
    return zel::Errorf("ping: invalid IPv4 address %q", ip);
  }
  Socket s;
  s.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  int dgramErr = errno;
  if (s.fd < 0) {
    s.fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    s.raw = true;
    if (s.fd < 0) {
      return zel::Errorf(
          "ping: cannot open an ICMP socket: %s (allow the group in net.ipv4.ping_group_range or "
          "grant CAP_NET_RAW)",
          std::strerror(dgramErr));
    }
  }
  if (!opt.source.empty()) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (!IsDottedIPv4(opt.source) || ::inet_pton(AF_INET, opt.source.c_str(), &from.sin_addr) != 1) {
      return zel::Errorf("ping: invalid source address %q", opt.source);
    }
    if (::bind(s.fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      return zel::Errorf("ping: bind %s: %s", opt.source, std::strerror(errno));
    }
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr = dst;
  if (!s.raw && ::connect(s.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    return zel::Errorf("ping: connect %s: %s", ip, std::strerror(errno));
  }

  std::random_device rd;
  const uint16_t id = static_cast<uint16_t>(rd());
  const uint16_t seqBase = static_cast<uint16_t>(rd());
  PingResult result;
  std::set<uint16_t> answered;
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto deadline = start + opt.timeout;
  auto nextSend = start;

  while (Clock::now() < deadline && static_cast<int>(answered.size()) < opt.count) {
    if (result.sent < opt.count && Clock::now() >= nextSend) {
      uint8_t pkt[16] = {};
      pkt[0] = ICMP_ECHO;
      const uint16_t seq = static_cast<uint16_t>(seqBase + result.sent);
      pkt[4] = static_cast<uint8_t>(id >> 8), pkt[5] = static_cast<uint8_t>(id);
      pkt[6] = static_cast<uint8_t>(seq >> 8), pkt[7] = static_cast<uint8_t>(seq);
      std::memcpy(pkt + 8, "trellum!", 8);
      const uint16_t sum = Checksum(pkt, sizeof pkt);
      pkt[2] = static_cast<uint8_t>(sum >> 8), pkt[3] = static_cast<uint8_t>(sum);
      ssize_t n =
          s.raw ? ::sendto(s.fd, pkt, sizeof pkt, 0, reinterpret_cast<sockaddr*>(&to), sizeof to)
                : ::send(s.fd, pkt, sizeof pkt, 0);
      if (n < 0 && errno != EINTR) {
        // An unreachable network counts as a lost packet, not as a failure.
        if (errno != ENETUNREACH && errno != EHOSTUNREACH) {
          return zel::Errorf("ping: send to %s: %s", ip, std::strerror(errno));
        }
      }
      ++result.sent;
      nextSend += opt.interval;
    }
    auto wakeAt = deadline;
    if (result.sent < opt.count && nextSend < wakeAt) wakeAt = nextSend;
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - Clock::now());
    pollfd p{s.fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(wait.count(), 0)) + 1);
    if (ready <= 0) continue;
    uint8_t buf[1500];
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    ssize_t got = ::recvfrom(s.fd, buf, sizeof buf, MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (got <= 0) continue;
    const uint8_t* icmp = buf;
    size_t len = static_cast<size_t>(got);
    if (s.raw) {
      if (from.sin_addr.s_addr != dst.s_addr || len < 20) continue;
      size_t ihl = static_cast<size_t>(buf[0] & 0x0F) * 4;
      if (len < ihl + 8) continue;
      icmp += ihl;
      len -= ihl;
      if ((icmp[4] << 8 | icmp[5]) != id) continue;
    }
    if (len < 8 || icmp[0] != ICMP_ECHOREPLY) continue;
    const uint16_t seq = static_cast<uint16_t>(icmp[6] << 8 | icmp[7]);
    const uint16_t offset = static_cast<uint16_t>(seq - seqBase);
    if (offset < result.sent) answered.insert(seq);
  }
  result.received = static_cast<int>(answered.size());
  return result;
}

}  // namespace platform::net
