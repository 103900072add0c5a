#include "platform/program/profiling.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

namespace platform::program {

void ServeProfiling(uint16_t port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return;
  const int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 8) != 0) {
    ::close(s);
    return;
  }
  while (true) {
    const int c = ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      if (errno == EINTR) continue;
      break;
    }
    char buf[2048];
    const ssize_t n = ::read(c, buf, sizeof buf - 1);
    std::string request(buf, n > 0 ? static_cast<size_t>(n) : 0);
    std::string status = "404 Not Found";
    std::string body = "404 page not found\n";
    if (request.rfind("GET /debug/pprof/", 0) == 0) {
      std::ifstream in("/proc/self/status");
      std::stringstream ss;
      ss << in.rdbuf();
      status = "200 OK";
      body = ss.str();
    }
    const std::string reply = "HTTP/1.1 " + status +
                              "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    (void)::write(c, reply.data(), reply.size());
    ::close(c);
  }
  ::close(s);
}

}  // namespace platform::program
