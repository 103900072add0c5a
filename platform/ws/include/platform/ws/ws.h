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
  // wss: when set, the server must present exactly the certificate in this
  // PEM file; `trust` and the host name are then not checked (the peer is
  // known by its certificate alone, whatever name it carries).
  std::string pinnedCertFile;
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
  // Queues one message and waits until it is written, at most `deadline`:
  // the write's error, or "write: i/o timeout" when the deadline passed, in
  // which case the connection is closed (a peer that takes nothing for that
  // long is gone).
  virtual zel::Error SendWait(std::string data, bool binary, std::chrono::milliseconds deadline) = 0;
  // Sends a close frame (code 1000) and ends the connection once the peer
  // answers or within a second. Later calls do nothing.
  virtual void Close() = 0;
  virtual bool Closed() const = 0;
  virtual std::string LocalAddr() const = 0;   // "ip:port"
  virtual std::string RemoteAddr() const = 0;
};

// Whether a connection's end (or a read or write error) means the peer is
// gone, by the closed-connection rule of the links: a close frame with
// 1000-1003, 1005-1013 or 1015; a text with "broken pipe", "reset by peer",
// "unexpected EOF", "use of closed network connection", "i/o timeout" or
// "contain forbidden trailer"; a system error whose number is one of the
// socket errors that mean a lost peer (the Linux numbers of the Windows
// socket errors 10013, 10035, 10039, 10040, 10050-10054, 10058, 10060, 10064,
// 10065, 10091 and 10101, where Linux has one). `log` is the error-level line
// to write first, empty for none ("windows syscall error: ..." for a system
// error, "unknown: ..." for an error of no known kind).
struct Verdict {
  bool closed = false;
  std::string log;
};
Verdict Judge(const CloseInfo& error);

// Opens a connection to "ws://host:port/path" or "wss://host:port/path" and
// waits until it is open or failed. Errors: a malformed URL, the connect, TLS
// or WebSocket handshake failure or time-out.
zel::Result<std::shared_ptr<Conn>> Dial(const std::string& url, const DialOptions& options,
                                        Handlers handlers);

}  // namespace platform::ws
