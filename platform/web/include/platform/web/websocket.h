// Server side of a WebSocket connection taken over from an HTTP request
// (Ctx::UpgradeWebSocket), on plain and TLS listeners alike.
//
//   app.Get("/ws", [](platform::web::Ctx& c) {
//     platform::web::WsOptions opts;
//     opts.readLimit = 1 << 20;
//     return c.UpgradeWebSocket([](std::shared_ptr<platform::web::WsConn> conn) {
//       for (;;) {                                   // runs on a worker thread
//         auto msg = conn->Read();
//         if (!msg.ok()) return;                     // closed, timed out, too large
//         (void)conn->Write(msg->type, msg->data);   // echo
//       }
//     }, opts);
//   });
//
// All calls block the calling thread; Write, Ping and Close may be called from
// any thread at any time (writes are serialised), Read from one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "zel/result.h"

namespace platform::web {

enum class WsMessageType { kText = 1, kBinary = 2 };

struct WsMessage {
  WsMessageType type = WsMessageType::kBinary;
  std::string data;
};

struct WsOptions {
  // Origins accepted ("*" or exact "scheme://host[:port]"); empty accepts all.
  std::vector<std::string> allowOrigins;
  // Time for completing the handshake; 0 = 10 s.
  std::chrono::milliseconds handshakeTimeout{0};
  // Largest message accepted; 0 = no limit beyond the framework's (64 MiB).
  int64_t readLimit = 0;
  // Messages written by Write are split into frames of at most this size; 0 = whole.
  size_t writeBufferSize = 0;
};

// Close codes.
constexpr uint16_t kWsCloseNormal = 1000;
constexpr uint16_t kWsCloseGoingAway = 1001;
constexpr uint16_t kWsCloseTooBig = 1009;

class WsConn {
 public:
  virtual ~WsConn() = default;

  // Next complete data message. Control frames are answered inside (ping ->
  // pong); an error when the connection closed ("websocket: close 1000 (normal)"),
  // the read deadline passed ("i/o timeout"), or the message exceeded the limit.
  virtual zel::Result<WsMessage> Read() = 0;
  // Sends one message; blocks until written or the write deadline passes.
  virtual zel::Error Write(WsMessageType type, std::string_view data) = 0;
  virtual zel::Error Ping(std::string_view payload = {}) = 0;
  // Sends a close frame (with the write deadline) and closes the connection;
  // a concurrent Read then returns an error.
  virtual zel::Error Close(uint16_t code = kWsCloseNormal, std::string_view reason = {}) = 0;

  // Absolute deadlines for the following reads / writes; a zero time_point
  // (the default) means none. A read that passes its deadline closes the
  // connection.
  virtual void SetReadDeadline(std::chrono::steady_clock::time_point deadline) = 0;
  virtual void SetWriteDeadline(std::chrono::steady_clock::time_point deadline) = 0;
  virtual void SetReadLimit(int64_t bytes) = 0;
  // Called (on an I/O thread, keep it short) for every pong received.
  virtual void SetPongHandler(std::function<void(std::string_view)> handler) = 0;

  virtual std::string RemoteAddr() const = 0;  // "ip:port"
  virtual std::string LocalAddr() const = 0;
  // The upgrade request's target and headers.
  virtual const std::string& RequestURL() const = 0;
  virtual std::string RequestHeader(std::string_view name) const = 0;
  // True once closed (by either side or by a failure).
  virtual bool Closed() const = 0;
};

}  // namespace platform::web
