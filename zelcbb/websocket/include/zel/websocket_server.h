// The runtime's WebSocket server object "websocket" (component
// "go.zel.websocket"), on platform/web.
//
// A component hands the object its configuration and callbacks once, then
// registers the object's UpgradeFiber as the handler of its GET route; every
// request of that route is upgraded (on the HTTP and the HTTPS listener
// alike) and served until it closes:
//
//   zel::Inject<zel::WebSocket> WebSocket{this, "websocket"};
//   ...
//   zel::WebSocketConfig config = *zel::ParseWebSocketConfig(initParm);
//   config.OnConnected = [](const zel::ConnPtr& conn, const zel::Header&, const std::string& url)
//   {}; config.OnMessage = [](const zel::ConnPtr& conn, std::string_view data) {
//     return conn->Write(data);                     // queued, sent in order
//   };
//   WebSocket->Initializer(config);
//   app.Get("/ws", [ws = WebSocket.get()](platform::web::Ctx& c) { return ws->UpgradeFiber(c); });
//   ...
//   WebSocket->Broadcast(frame);                    // one buffer for every connection
//
// A connection costs no thread: it is a chain of asynchronous reads and
// writes on the web server's I/O threads with a write queue of its own (one
// write at a time, in order, then pings). The callbacks run one at a time
// per connection, in arrival order, on a strand of their own beside the
// connection's I/O, so they may block without holding up its writes; a
// callback that throws is reported to OnPanic and its connection is closed.
// Closing a connection (Close, CloseAll, stop) writes what is queued first,
// for about a second at most, then the close frame.
//
// Units of WebSocketConfig: deadlines, periods and time-outs in seconds,
// limits and buffer sizes in bytes; zero takes the default named below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/net/host.h"
#include "zel/record.h"
#include "zel/result.h"
#include "zel/websocket.h"

namespace platform::web {
class Ctx;
}

namespace zel {

// Message types of WebSocketConfig::MessageType.
inline constexpr int64_t TextMessage = 1;
inline constexpr int64_t BinaryMessage = 2;

// Defaults for fields left zero.
inline constexpr int64_t kDefaultReadDeadline = 60;      // s without any message or pong
inline constexpr int64_t kDefaultWriteDeadline = 10;     // s for one write
inline constexpr int64_t kDefaultHandshakeTimeout = 10;  // s
inline constexpr int64_t kDefaultReadLimit = 1 << 20;    // bytes of one message
// Messages a connection queues for writing; a client that lets more pile up
// is not reading and is closed.
inline constexpr std::size_t kWriteQueueLimit = 256;
// Messages read ahead of the message callback; reading pauses beyond.
inline constexpr std::size_t kHandleQueueLimit = 64;
// How long closing a connection may spend writing what is still queued
// before the close frame goes out.
inline constexpr int64_t kCloseDrainMillis = 1000;

// A message body shared by every connection it is written to.
using SharedBytes = std::shared_ptr<const std::string>;

// The upgrade request's headers, in received order.
using Header = std::vector<std::pair<std::string, std::string>>;

// One open connection, as callbacks and pushers see it. Thread-safe.
class IConn {
 public:
  virtual ~IConn() = default;

  // Queues one message of the configured type behind those already queued;
  // they are sent in order, one at a time. Fails at once when the connection
  // is closing or closed, or when its queue is full, which closes it (a
  // client that reads nothing is dropped rather than left with gaps in its
  // stream). Never blocks.
  virtual Error Write(std::string_view data) = 0;
  // The same with a buffer that other connections share (no copy).
  virtual Error Write(const SharedBytes& data) {
    return data ? Write(std::string_view(*data)) : Error("websocket: no message to send");
  }
  // Closes the connection gracefully: what is queued is written first (for
  // about a second at most), then the close frame 1000; OnDisconnected
  // follows once the connection has ended.
  virtual void Close() = 0;
  virtual bool Closed() const = 0;

  virtual std::string RemoteAddr() const = 0;  // "ip:port" of the peer
  virtual std::string LocalAddr() const = 0;   // "ip:port" of this end
  // The upgrade request's target (path and query) and one of its headers.
  virtual const std::string& RequestURL() const = 0;
  virtual std::string RequestHeader(std::string_view name) const = 0;
  // Unique per connection of the process.
  virtual uint64_t ID() const = 0;
};
using ConnPtr = std::shared_ptr<IConn>;

// The settings of WebSocketConfig that a JSON text carries (initParm keys
// in the field table).
struct WebSocketSettings {
  int64_t ReadDeadline = 0;      // s; 0: kDefaultReadDeadline
  int64_t WriteDeadline = 0;     // s; 0: kDefaultWriteDeadline
  int64_t PingPeriod = 0;        // s between pings; 0: 9/10 of the read deadline
  int64_t ReadLimit = 0;         // bytes; 0: kDefaultReadLimit
  int64_t HandshakeTimeout = 0;  // s; 0: kDefaultHandshakeTimeout
  // Origins accepted besides those of the console's own network (see
  // OriginAllowed); "*" accepts any.
  std::vector<std::string> AllowOrigins;
  int64_t ReadBufferSize = 0;   // not used: the read buffer grows to the message
  int64_t WriteBufferSize = 0;  // bytes per frame of a written message; 0: one frame
  int64_t LinksLimit = 0;       // open connections at most; 0: no limit
  int64_t PingTimeout = 0;      // s for the pong of a ping; 0: only the read deadline
  int64_t MessageType = 0;      // TextMessage or BinaryMessage (0: binary)

  static constexpr std::string_view TypeName = "websocket.WebSocketConfig";
  static constexpr auto Fields() {
    using S = WebSocketSettings;
    return std::tuple{
        Field("ReadDeadline", &S::ReadDeadline, "readdeadline"),
        Field("WriteDeadline", &S::WriteDeadline, "writedeadline"),
        Field("PingPeriod", &S::PingPeriod, "pingperiod"),
        Field("ReadLimit", &S::ReadLimit, "readlimit"),
        Field("HandshakeTimeout", &S::HandshakeTimeout, "handshaketimeout"),
        Field("AllowOrigins", &S::AllowOrigins, "alloworigins"),
        Field("ReadBufferSize", &S::ReadBufferSize, "readbuffersize"),
        Field("WriteBufferSize", &S::WriteBufferSize, "writebuffersize"),
        Field("LinksLimit", &S::LinksLimit, "linkslimit"),
        Field("PingTimeout", &S::PingTimeout, "pingtimeout"),
        Field("MessageType", &S::MessageType, "messagetype"),
    };
  }
};

struct WebSocketConfig : WebSocketSettings {
  // A message arrived; the returned error is the callback's own matter (the
  // server logs it at debug level and reads on).
  std::function<Error(const ConnPtr& conn, std::string_view data)> OnMessage;
  // A connection opened; before its first message, and before the client
  // has the handshake's answer: the connection already gets broadcasts, and
  // what is written to it here goes out right after the answer.
  std::function<void(const ConnPtr& conn, const Header& header, const std::string& url)>
      OnConnected;
  // A connection ended, with the error that ended it; after its last message.
  std::function<void(const ConnPtr& conn, const Error& err)> OnDisconnected;
  // A callback threw `value`; `stack` is the stack where it was caught. The
  // connection is closed afterwards.
  std::function<void(const ConnPtr& conn, const std::string& stack, const std::string& value)>
      OnPanic;
};

// The configuration of a JSON text with the keys "readdeadline",
// "writedeadline", "pingperiod", "readlimit", "handshaketimeout",
// "alloworigins", "readbuffersize", "writebuffersize", "linkslimit",
// "pingtimeout", "messagetype"; keys left out stay zero. The JSON reader's
// error on a malformed text or a value of the wrong type.
Result<WebSocketConfig> ParseWebSocketConfig(std::string_view json);

// The interface of the object "websocket".
class WebSocket {
 public:
  virtual ~WebSocket() = default;

  // Sets the configuration and callbacks for the connections opened from now
  // on. An error for a MessageType that is neither 1 nor 2 (nothing changes).
  virtual Error Initializer(WebSocketConfig config) = 0;
  // Route handler: upgrades the request. Refused with 403 for an origin not
  // allowed, 503 above LinksLimit, 400 for a request that is no WebSocket
  // handshake (and the error names the reason).
  virtual Error UpgradeFiber(platform::web::Ctx& ctx) = 0;
  // Sends the message to every open connection, all sharing one copy of it:
  // each connection's I/O thread queues it there, in order with what the
  // calling thread sends that connection before and after. A connection that
  // cannot take it is closing, or is closed by its queue limit; neither is an
  // error of the broadcast, which returns none.
  virtual Error Broadcast(std::string_view data) = 0;
  // Open connections.
  virtual std::size_t Connections() const = 0;
  // Closes every connection gracefully (each writes what it has queued,
  // then its close frame) and waits up to `wait_ms` for them to end and
  // their disconnect callbacks to return.
  virtual void CloseAll(int64_t wait_ms = 3000) = 0;
};

// A new server object (what the component "go.zel.websocket" creates); it
// is also a zel::IMessageHandler and closes its connections at stop.
std::shared_ptr<WebSocket> NewWebSocketServer();

// Registers the plugin "zelcbb/websocket" with the component
// "go.zel.websocket"; once registered, every application creates the
// object "websocket". Call it from the program's plugin loader.
void RegisterWebSocketPlugin();

// The rule by which a read or write error means the connection is gone: a
// close frame with code 1000-1003, 1005-1013 or 1015 ("websocket: close
// 1001 ..."); a text containing "broken pipe", "reset by peer", "unexpected
// EOF", "use of closed network connection" or "i/o timeout"; or a socket
// error of the kinds Windows numbers 10013, 10035, 10039, 10040, 10050-10054,
// 10058, 10060, 10064, 10065, 10091, 10101 (here recognised by the texts the
// platform gives the same conditions). Letter case does not count.
bool IsClosedConnError(const Error& err);
bool IsClosedConnError(std::string_view text);

// True when a WebSocket handshake with this Origin header may proceed: no
// origin; an entry "*" or equal to the origin (letter case aside); or an
// origin whose host is localhost, a loopback or private-range IP address, or
// one of this machine's own names and addresses.
bool OriginAllowed(std::string_view origin, const std::vector<std::string>& allow);

// This machine's IP addresses (every interface, loopback included) as text,
// and whether an address is one of them (IPv4-mapped IPv6 compared as IPv4).
using platform::net::IsLocalAddress;
using platform::net::LocalAddresses;
// The IP part of "ip:port" or "[ip6]:port".
std::string HostOfAddr(std::string_view addr);

}  // namespace zel
