// WebSocket client connections (ws and wss), asynchronous: every connection is
// a chain of operations on a few shared network threads, none has a thread of
// its own.
//
//   platform::ws::Handlers h;
//   h.onMessage = [](platform::ws::Message m) { ... };     // in arrival order
//   h.onPing = [](std::string_view payload) { ... };      // beside the automatic pong
//   h.onClose = [](const platform::ws::CloseInfo& why) { ... };  // once, last
//   auto conn = platform::ws::Dial("wss://192.168.0.9:8443/tessil/v1/ws", {}, h);
//   if (!conn.ok()) ... conn.error().Text();
//   (*conn)->Close();
//
// Callbacks: onMessage and onClose run one at a time per connection on a
// callback thread pool apart from the network threads, so they may block for a
// while (reading pauses once `readAhead` messages wait); onPing runs on the
// network thread that read the ping and must not block. After onClose no
// callback of the connection runs again.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/http/http.h"
#include "zel/result.h"

namespace platform::ws {

struct DialOptions {
  std::chrono::milliseconds connectTimeout{3000};    // TCP connect
  std::chrono::milliseconds handshakeTimeout{500};   // TLS and WebSocket handshakes
  http::Trust trust = http::DeviceTrust();           // wss: trusted certificates
  size_t readAhead = 64;                             // messages read ahead of onMessage
};

struct Message {
  bool binary = true;
  std::string data;
};

// Why a connection ended. `text` follows the usual network texts: "websocket:
// close 1000 bye" for the peer's close frame, "unexpected EOF", "read:
// connection reset by peer", "write: broken pipe", "i/o timeout", "use of
// closed network connection" after a local Close.
struct CloseInfo {
  std::string text;
  int closeCode = 0;  // the peer's close frame code (1005 when it had none); 0: no close frame
  int sysErrno = 0;   // the system error number, when the cause was one
};

struct Handlers {
  std::function<void(Message)> onMessage;
  std::function<void(std::string_view payload)> onPing;
  std::function<void(const CloseInfo&)> onClose;
};

class Conn {
 public:
  virtual ~Conn() = default;
  // Queues one message; they go out in order. Fails when the connection is
  // closing or closed.
  virtual zel::Error Send(std::string data, bool binary = true) = 0;
  // Sends a close frame (code 1000) and ends the connection once the peer
  // answers or within a second. Later calls do nothing.
  virtual void Close() = 0;
  virtual bool Closed() const = 0;
  virtual std::string LocalAddr() const = 0;   // "ip:port"
  virtual std::string RemoteAddr() const = 0;
};

// Opens a connection to "ws://host:port/path" or "wss://host:port/path" and
// waits until it is open or failed. Errors: a malformed URL, the connect, TLS
// or WebSocket handshake failure or time-out.
zel::Result<std::shared_ptr<Conn>> Dial(const std::string& url, const DialOptions& options,
                                        Handlers handlers);

}  // namespace platform::ws
