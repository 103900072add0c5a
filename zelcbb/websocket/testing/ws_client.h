// A WebSocket client for tests (Boost.Beast behind this small interface),
// plain or TLS, to 127.0.0.1. A reader thread answers pings and queues the
// messages that arrive; Read waits for the next one with a time-out.
//
//   auto c = zeltest::WsClient::Dial(port, "/ws?client-type=2");
//   ASSERT_TRUE(c.ok()) << c.error().Text();
//   (*c)->Send(frame);
//   auto got = (*c)->Read(std::chrono::seconds(5));
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "zel/result.h"

namespace zeltest {

struct WsDialOptions {
  bool tls = false;
  std::string caFile;  // TLS: the server's certificate (or its CA)
  std::vector<std::pair<std::string, std::string>> headers;  // extra handshake headers
  bool readMessages = true;                                  // false: never read (a stalled client)
  std::chrono::milliseconds timeout{5000};                   // connect and handshake
};

class WsClient {
 public:
  virtual ~WsClient() = default;

  // Connects to 127.0.0.1:port and upgrades `target`. The error names the
  // HTTP status of a refused handshake ("status 403").
  static zel::Result<std::unique_ptr<WsClient>> Dial(uint16_t port, const std::string& target,
                                                     WsDialOptions options = {});

  // Sends one message (binary unless `text`).
  virtual zel::Error Send(std::string_view data, bool text = false) = 0;
  // The next message received; "timeout" when none came in time, "closed:
  // <reason>" once the connection has closed and every message was taken.
  virtual zel::Result<std::string> Read(std::chrono::milliseconds timeout) = 0;
  // Messages received and not yet taken.
  virtual size_t Pending() = 0;
  // Sends a close frame and waits briefly for the server's.
  virtual void Close() = 0;
  // Drops the TCP connection without a close frame.
  virtual void Abort() = 0;
  // True once the connection has ended (the server closed it).
  virtual bool Closed() = 0;
  // The close code the server sent (0 when none).
  virtual int CloseCode() = 0;
  // "127.0.0.1:port" of the client end, as the server sees it.
  virtual std::string LocalAddr() = 0;
};

// Polls `cond` until it holds or `limit` has passed; its last value.
template <class F>
bool Eventually(F cond, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

// Writes a self-signed certificate for 127.0.0.1 (openssl) into `dir`;
// returns {cert, key} paths, or empty paths when openssl failed.
std::pair<std::string, std::string> MakeTestCertificate(const std::string& dir);

}  // namespace zeltest
