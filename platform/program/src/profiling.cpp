#include "platform/program/profiling.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

namespace platform::program {
namespace {

using Clock = std::chrono::steady_clock;

int MillisLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on `fd` until the deadline; false when it passed.
bool Ready(int fd, short events, Clock::time_point deadline) {
  while (true) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, MillisLeft(deadline));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

// The request up to the end of its head (or as much as fits), read within
// the deadline; what came so far when the client fell silent.
std::string ReadRequest(int c, Clock::time_point deadline) {
  std::string request;
  char buf[2048];
  while (request.size() < sizeof buf && request.find("\r\n\r\n") == std::string::npos && Ready(c, POLLIN, deadline)) {
    const ssize_t n = ::recv(c, buf, sizeof buf - request.size(), MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    request.append(buf, static_cast<size_t>(n));
  }
  return request;
}

void WriteAll(int c, const std::string& reply, Clock::time_point deadline) {
  size_t sent = 0;
  while (sent < reply.size() && Ready(c, POLLOUT, deadline)) {
    const ssize_t n = ::send(c, reply.data() + sent, reply.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

}  // namespace

int ListenProfiling(uint16_t port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  const int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 8) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

void ServeProfilingOn(int listener, std::chrono::milliseconds requestDeadline,
                      std::chrono::milliseconds replyDeadline) {
  while (true) {
    const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    const std::string request = ReadRequest(c, Clock::now() + requestDeadline);
    std::string status = "404 Not Found";
    std::string body = "404 page not found\n";
    if (request.rfind("GET /debug/pprof/", 0) == 0) {
      std::ifstream in("/proc/self/status");
      std::stringstream ss;
      ss << in.rdbuf();
      status = "200 OK";
      body = ss.str();
    }
    if (!request.empty()) {
      WriteAll(c,
               "HTTP/1.1 " + status + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body,
               Clock::now() + replyDeadline);
    }
    ::close(c);
  }
}

void ServeProfiling(uint16_t port) {
  const int s = ListenProfiling(port);
  if (s < 0) return;
  ServeProfilingOn(s);
  ::close(s);
}

}  // namespace platform::program
