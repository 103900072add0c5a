// Server side of a WebSocket connection taken over from an HTTP request
// (Ctx::UpgradeWebSocket), on plain and TLS listeners alike.
//
// A connection is asynchronous: its reads, writes, pings and time-outs run on
// the web server's network I/O threads, and it costs no thread of its own.
// What arrives is handed to callbacks that run one at a time, in arrival
// order, on a strand of their own beside the connection's I/O, so a callback
// that blocks holds up neither the connection's writes nor other connections'
// I/O (given an I/O thread to spare).
//
//   app.Get("/ws", [](platform::web::Ctx& c) {
//     platform::web::WsOptions opts;
//     opts.readLimit = 1 << 20;
//     opts.writeQueueLimit = 256;
//     return c.UpgradeWebSocket([](std::shared_ptr<platform::web::WsConn> conn) {
//       // On the callback strand, before the first message.
//       conn->Start({
//           .onMessage = [c = conn.get()](platform::web::WsMessage msg) {
//             (void)c->Send(platform::web::MakeWsPayload(std::move(msg.data)), msg.type);  // echo
//           },
//           .onClose = [](const std::string& reason) {},  // after the last message
//       });
//     }, opts);
//   });
//
//   auto frame = platform::web::MakeWsPayload(bytes);   // one buffer ...
//   for (auto& c : conns) (void)c->Send(frame);         // ... shared by every connection
//
// Send, Close, Fail and the getters may be called from any thread at any time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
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

// The body of a message to send: immutable, so that one buffer serves every
// connection it goes to (no copy per connection).
using WsPayload = std::shared_ptr<const std::string>;
inline WsPayload MakeWsPayload(std::string data) {
  return std::make_shared<const std::string>(std::move(data));
}

// How long a graceful close may spend writing what is still queued before the
// close frame goes out regardless.
inline constexpr std::chrono::milliseconds kWsDrainBound{1000};

struct WsOptions {
  // Origins accepted ("*" or exact "scheme://host[:port]"); empty accepts all.
  std::vector<std::string> allowOrigins;
  // Time for completing the handshake; 0 = 10 s.
  std::chrono::milliseconds handshakeTimeout{0};
  // Largest message accepted; 0 = no limit beyond the framework's (64 MiB).
  int64_t readLimit = 0;
  // Messages are sent in frames of at most this size; 0 = one frame each.
  size_t writeBufferSize = 0;

  // Liveness; zero turns each off. A connection that receives nothing (no
  // message, no pong) for `readDeadline`, that gets no pong within
  // `pingTimeout` of a ping, or whose write of one message takes longer than
  // `writeDeadline` is closed with the reason "i/o timeout". A ping goes out
  // every `pingPeriod`.
  std::chrono::milliseconds readDeadline{0};
  std::chrono::milliseconds pingPeriod{0};
  std::chrono::milliseconds pingTimeout{0};
  std::chrono::milliseconds writeDeadline{0};
  // While this holds true the pings of `pingPeriod` are left out (their
  // timer runs on); set, it stops and resumes them on open connections.
  std::shared_ptr<const std::atomic<bool>> pingPaused;

  // Messages queued for writing at most; a Send beyond closes the connection
  // (a peer that reads nothing is dropped rather than left with gaps in its
  // stream). 0 = no limit.
  size_t writeQueueLimit = 0;
  // Messages read ahead of onMessage; reading pauses beyond. 0 = 64.
  size_t readAhead = 0;
};

// The callbacks of a started connection. They run on the connection's
// callback strand, one at a time: every message in arrival order, then
// onClose once, with the reason the connection ended (the first cause:
// "websocket: close 1000 bye" for the peer's close frame, "websocket: close
// sent" after Close, "i/o timeout", a Fail reason, a network error text).
// They may block. An exception escaping onMessage ends the connection with
// its text.
struct WsHandlers {
  std::function<void(WsMessage msg)> onMessage;
  std::function<void(const std::string& reason)> onClose;
};

// Close codes.
constexpr uint16_t kWsCloseNormal = 1000;
constexpr uint16_t kWsCloseGoingAway = 1001;
constexpr uint16_t kWsCloseTooBig = 1009;

class WsConn {
 public:
  virtual ~WsConn() = default;

  // Begins reading and delivering to `handlers`; once per connection.
  // Writes may be queued before.
  virtual void Start(WsHandlers handlers) = 0;

  // Queues one message behind those already queued; they go out in order,
  // one at a time. Never blocks. Fails at once when the connection is closing
  // or closed ("websocket: use of closed network connection"), or when the
  // queue is full ("websocket: write queue full, peer not reading"), which
  // closes it.
  virtual zel::Error Send(WsPayload data, WsMessageType type = WsMessageType::kBinary) = 0;

  // Graceful close: the messages already queued are written first (for at
  // most `drain`; what is left then is dropped), then a close frame with
  // `code` and `reason`; the connection ends when the peer answers it (or
  // after a few seconds). Sends are refused from the call on.
  virtual void Close(uint16_t code = kWsCloseNormal, std::string_view reason = {},
                     std::chrono::milliseconds drain = kWsDrainBound) = 0;
  // Ends the connection for `why` (onClose's reason): what is queued is
  // dropped and a close frame with `code` is sent when the stream is free.
  virtual void Fail(std::string why, uint16_t code = kWsCloseNormal) = 0;

  // True once Close or Fail was called or the connection ended.
  virtual bool Closed() const = 0;

  virtual std::string RemoteAddr() const = 0;  // "ip:port"
  virtual std::string LocalAddr() const = 0;
  // The upgrade request's target and headers.
  virtual const std::string& RequestURL() const = 0;
  virtual std::string RequestHeader(std::string_view name) const = 0;
};

// Connections that get the same messages: a broadcast to thousands costs
// its caller one task per I/O context, not a Send per connection. Send hands
// the message to every member's I/O context before it returns; there each
// context's thread queues it on its own connections and starts their writes,
// all contexts at once. Every member gets it in order with what it is sent
// otherwise (Send, Close) from the same thread. The queue limit holds as for
// Send: a member that cannot take it more is closed ("websocket: write queue
// full, peer not reading"); a member that is closing does not get it.
//
//   platform::web::WsFanout all;
//   all.Add(conn, platform::web::WsMessageType::kBinary);  // when it opens
//   all.Send(platform::web::MakeWsPayload(bytes));         // to every member
//   all.Remove(conn.get());                                 // in its onClose
//
// Thread-safe. A member is held until removed.
class WsFanout {
 public:
  WsFanout();
  ~WsFanout();
  WsFanout(const WsFanout&) = delete;
  WsFanout& operator=(const WsFanout&) = delete;

  // `conn` gets the fan-out's messages from now on, as messages of `type`.
  void Add(const std::shared_ptr<WsConn>& conn, WsMessageType type);
  void Remove(const WsConn* conn);
  size_t Size() const;
  void Send(const WsPayload& data);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace platform::web
