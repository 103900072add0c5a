// The device's counting HTTP server (Options::countUploads): a plain
// HTTP/1.1 server, a thread per connection, that reads request bodies in
// pieces and keeps only their first kKeptBody bytes, so that an upload of
// any size costs the test no memory. Answers as the device's own server
// does (scripted answers, the login), without the project resources.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "sim/device/device.h"

namespace sim::device {

namespace {

std::string LowerText(std::string s) {
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

bool SendAll(int fd, const std::string& data) {
  for (size_t at = 0; at < data.size();) {
    const ssize_t n = ::send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

class CountingServer {
 public:
  CountingServer(Device& device, int listenFd) : device_(device), fd_(listenFd) {
    accept_ = std::thread([this] { AcceptLoop(); });
  }
  ~CountingServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    accept_.join();
    std::vector<std::thread> conns;
    {
      std::lock_guard lock(mu_);
      for (int c : open_) ::shutdown(c, SHUT_RDWR);
      conns.swap(conns_);
    }
    for (auto& t : conns) t.join();
    ::close(fd_);
  }

 private:
  void AcceptLoop() {
    while (!stop_) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (stop_ || (errno != EINTR && errno != ECONNABORTED)) return;
        continue;
      }
      std::lock_guard lock(mu_);
      open_.push_back(c);
      conns_.emplace_back([this, c] {
        Serve(c);
        std::lock_guard lock(mu_);
        std::erase(open_, c);
        ::close(c);
      });
    }
  }

  // Requests of one connection, one after the other (kept alive).
  void Serve(int c) {
    std::string buf;
    char piece[64 * 1024];
    for (;;) {
      size_t headEnd;
      while ((headEnd = buf.find("\r\n\r\n")) == std::string::npos) {
        if (buf.size() > 64 * 1024) return;
        const ssize_t n = ::recv(c, piece, sizeof piece, 0);
        if (n <= 0) return;
        buf.append(piece, static_cast<size_t>(n));
      }
      Request r;
      r.at = std::chrono::steady_clock::now();
      std::istringstream head(buf.substr(0, headEnd));
      std::string target, line;
      head >> r.method >> target;
      std::getline(head, line);
      while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const auto value = line.find_first_not_of(' ', colon + 1);
        r.headers[LowerText(line.substr(0, colon))] = value == std::string::npos ? "" : line.substr(value);
      }
      const auto q = target.find('?');
      r.path = target.substr(0, q);
      if (q != std::string::npos) r.query = target.substr(q + 1);
      // Chunked bodies are not taken: the console must send an exact length.
      if (r.headers.count("transfer-encoding")) return;
      const uint64_t length = r.headers.count("content-length") ? std::stoull(r.headers["content-length"]) : 0;
      buf.erase(0, headEnd + 4);
      uint64_t got = 0;
      auto take = [&](const char* data, size_t n) {
        if (r.body.size() < kKeptBody) r.body.append(data, std::min(n, kKeptBody - r.body.size()));
        got += n;
      };
      const size_t first = static_cast<size_t>(std::min<uint64_t>(length, buf.size()));
      take(buf.data(), first);
      buf.erase(0, first);
      while (got < length) {
        const ssize_t n = ::recv(c, piece, static_cast<size_t>(std::min<uint64_t>(sizeof piece, length - got)), 0);
        if (n <= 0) return;
        take(piece, static_cast<size_t>(n));
      }
      r.bodyBytes = got;
      Answer a = device_.AnswerOf(r);
      device_.Record(r);
      if (a.delay.count() > 0) std::this_thread::sleep_for(a.delay);
      const std::string reply = "HTTP/1.1 " + std::to_string(a.status) + " X\r\nContent-Type: " + a.contentType +
                                "\r\nContent-Length: " + std::to_string(a.body.size()) + "\r\n\r\n" + a.body;
      if (!SendAll(c, reply)) return;
    }
  }

  Device& device_;
  const int fd_;
  std::atomic<bool> stop_{false};
  std::thread accept_;
  std::mutex mu_;
  std::vector<int> open_;
  std::vector<std::thread> conns_;
};

zel::Error Device::StartCounting() {
  const std::string bind = options_.serverBind.empty() ? options_.ip : options_.serverBind;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (fd < 0 || inet_pton(AF_INET, bind.c_str(), &a.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    const std::string why = strerror(errno);
    if (fd >= 0) ::close(fd);
    return zel::Error("sim device counting server: " + why);
  }
  countingPort_ = ntohs(a.sin_port);
  counting_ = std::make_shared<CountingServer>(*this, fd);
  return {};
}

}  // namespace sim::device
