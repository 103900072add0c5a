// A minimal HTTP/1.1 server written directly on Boost.Beast: every request on
// a keep-alive connection gets the same fixed reply, answered on the I/O
// thread. The baseline the web server is measured against.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace bench::web {

class BareBeastServer {
 public:
  // Listens on 127.0.0.1 (OS-chosen port) with `threads` I/O threads; every
  // request is answered 200 with `body` as `contentType`.
  BareBeastServer(int threads, std::string body, std::string contentType);
  ~BareBeastServer();
  BareBeastServer(const BareBeastServer&) = delete;
  BareBeastServer& operator=(const BareBeastServer&) = delete;
  uint16_t port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace bench::web
