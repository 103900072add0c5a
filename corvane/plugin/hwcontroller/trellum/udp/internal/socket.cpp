#include "corvane/plugin/hwcontroller/trellum/udp/internal/socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "zel/format.h"

namespace corvane::hwcontroller::trellum::udp::internal {
namespace {

std::string Errno(const char* op, int err) { return zel::Format("%s: %s", op, std::strerror(err)); }

// Resolves "host:port" to an IPv4 address, as the address text is written.
zel::Result<sockaddr_in> Resolve(const std::string& host, int64_t port, bool passive) {
  const std::string text = zel::Format("%s:%d", host, port);
  if (port < 0 || port > 65535) {
    return zel::Error(zel::Format("address %s: invalid port", text));
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (host.empty()) {
    addr.sin_addr.s_addr = htonl(passive ? INADDR_ANY : INADDR_LOOPBACK);
    return addr;
  }
  if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) == 1) return addr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  if (int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list); rc != 0 || list == nullptr) {
    return zel::Error(zel::Format("lookup %s: %s", host, gai_strerror(rc)));
  }
  addr.sin_addr = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr;
  freeaddrinfo(list);
  return addr;
}

zel::Result<std::pair<int, int>> MakeFds() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return zel::Error(Errno("socket", errno));
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    int err = errno;
    ::close(fd);
    return zel::Error(Errno("eventfd", err));
  }
  return std::pair{fd, wake};
}

}  // namespace

const zel::Error& ErrClosed() {
  static const zel::Error err("use of closed network connection");
  return err;
}

UdpSocket::UdpSocket(int fd, int wake) : fd_(fd), wake_(wake) {}

UdpSocket::~UdpSocket() {
  ::close(fd_);
  ::close(wake_);
}

zel::Result<std::unique_ptr<UdpSocket>> UdpSocket::Open(const std::string& host, int64_t port,
                                                        bool listen) {
  const char* op = listen ? "listen" : "dial";
  auto addr = Resolve(host, port, listen);
  if (!addr.ok()) return zel::Error(zel::Format("%s udp %s:%d: %v", op, host, port, addr.error()));
  auto fds = MakeFds();
  if (!fds.ok()) return fds.error();
  std::unique_ptr<UdpSocket> s(new UdpSocket(fds->first, fds->second));
  const auto* sa = reinterpret_cast<const sockaddr*>(&*addr);
  int rc = listen ? ::bind(s->fd_, sa, sizeof(*addr)) : ::connect(s->fd_, sa, sizeof(*addr));
  if (rc != 0) {
    return zel::Error(
        zel::Format("%s udp %s:%d: %s", op, host, port, Errno(listen ? "bind" : "connect", errno)));
  }
  return s;
}

zel::Error UdpSocket::Write(std::span<const uint8_t> data) {
  for (;;) {
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n >= 0) return {};
    if (errno == EINTR) continue;
    return zel::Error(Errno("write udp", errno));
  }
}

zel::Result<size_t> UdpSocket::Read(std::span<uint8_t> out) {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
  for (;;) {
    int rc = ::poll(fds, 2, -1);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return zel::Error(Errno("poll", errno));
    }
    if (fds[1].revents != 0) return ErrClosed();
    if (fds[0].revents == 0) continue;
    ssize_t n = ::recv(fd_, out.data(), out.size(), 0);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR || errno == EAGAIN) continue;
    return zel::Error(Errno("read udp", errno));
  }
}

void UdpSocket::Close() {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof(one));
}

uint16_t UdpSocket::LocalPort() const {
  sockaddr_in addr{};
  socklen_t len = sizeof(addr);
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

}  // namespace corvane::hwcontroller::trellum::udp::internal
