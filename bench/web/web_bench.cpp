// Requests per second of the web server on loopback: one keep-alive client
// connection, answered by a route behind two middleware handlers (the shape of
// the REST API: access log, CORS, route).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/web/web.h"

namespace {

class Client {
 public:
  explicit Client(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Client() { ::close(fd_); }
  // Sends one request and reads its answer (Content-Length framed); false on failure.
  bool RoundTrip(const std::string& request) {
    if (!ok_ || ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) < 0) return false;
    for (;;) {
      size_t end = buf_.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t cl = buf_.find("Content-Length: ");
        size_t len = cl < end ? std::stoul(buf_.substr(cl + 16)) : 0;
        if (buf_.size() >= end + 4 + len) {
          buf_.erase(0, end + 4 + len);
          return true;
        }
      }
      char tmp[16384];
      ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
      if (n <= 0) return false;
      buf_.append(tmp, static_cast<size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
  std::string buf_;
};

struct Server {
  platform::web::App app;
  uint16_t port = 0;
  Server() {
    app.Use("/", [](platform::web::Ctx& c) { return c.Next(); });
    app.Use("/", [](platform::web::Ctx& c) {
      c.Set("Access-Control-Allow-Origin", "*");
      return c.Next();
    });
    app.Get("/tessil/v1/ping", [](platform::web::Ctx& c) {
      return c.SendJSON(R"({"code":0,"data":{},"message":"ok"})");
    });
    app.Put("/tessil/v1/echo", [](platform::web::Ctx& c) { return c.SendJSON(c.Body()); });
    auto bound = app.Bind("127.0.0.1:0");
    port = bound.ok() ? *bound : 0;
  }
};

void BM_GetKeepAlive(benchmark::State& state) {
  Server server;
  Client client(server.port);
  const std::string req = "GET /tessil/v1/ping HTTP/1.1\r\nHost: x\r\n\r\n";
  for (auto _ : state) {
    if (!client.RoundTrip(req)) {
      state.SkipWithError("request failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetKeepAlive)->UseRealTime();

void BM_PutJsonBody(benchmark::State& state) {
  Server server;
  Client client(server.port);
  std::string body = "{\"data\":\"" + std::string(static_cast<size_t>(state.range(0)), 'x') + "\"}";
  std::string req = "PUT /tessil/v1/echo HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  for (auto _ : state) {
    if (!client.RoundTrip(req)) {
      state.SkipWithError("request failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_PutJsonBody)->Arg(100)->Arg(64 << 10)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
