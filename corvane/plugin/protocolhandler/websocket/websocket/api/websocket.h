// The WebSocket push interface of the main program's endpoint
// "/tessil/v1/corvane/ws" (object "protocolhandler.websocket.websocket").
// Services inject it as `Pusher` and hand it complete uniform frames, which
// go out unchanged as one binary message each:
//
//   zel::Inject<corvane::protocolhandler::websocket::websocket::api::WebSocket> Pusher{
//       this, "protocolhandler.websocket.websocket"};
//
//   model::DataChangeWarp msg;
//   msg.Tag = 0x101341;
//   msg.Data = zel::json::ToValue(lid);
//   auto frame = corvane::protocol::uniform::Encode(msg);
//   if (frame.ok()) (void)Pusher->Broadcast(*frame);
//
// Writes are queued per connection and sent in order by the connection's
// own write loop, so a push never waits for a slow client; the error of a
// push means a connection could not take the frame (closed, or so far behind
// that it was dropped).
//
// Events the component sends (source "protocolhandler.websocket.websocket"):
//   1006 a client connected: data int64_t, the "client-type" (-1 when
//        missing or not a number); posted
//   1007 a client disconnected: data model::ClientType (-1 when not pooled);
//        posted
//   1026 mouse report of the KVM agent (tag 0x10131E): data zel::Bytes, the
//        report's JSON unparsed; posted
//   1027 keyboard report of the KVM agent (tag 0x10131F): data zel::Bytes;
//        posted
//   1031 a program of the supervisor daemon started or stopped (tag
//        0x10131D): data model::OpenCloseService; sent, waits for receivers
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "zel/result.h"

namespace corvane::protocolhandler::websocket::websocket::api {

constexpr std::string_view ComponentID = "go.corvane.protocolhandler.websocket.websocket";
constexpr std::string_view ObjectName = "protocolhandler.websocket.websocket";

// The bytes of one complete uniform frame.
using Frame = std::span<const std::uint8_t>;

class WebSocket {
 public:
  virtual ~WebSocket() = default;

  // To every connected client, also those without a client type (the
  // agents). The first error of a connection that could not take the frame.
  virtual zel::Error Broadcast(Frame frame) = 0;
  // To every client that connected with this "client-type". "not find
  // group[%d]" when no client of the type ever connected; else every client
  // of the type gets the frame and the first failure is returned.
  virtual zel::Error Multicast(Frame frame, int64_t clientType) = 0;
  // To the pooled client whose remote address ("ip:port") is `remoteAddr`;
  // "the connection to this address does not exist" when there is none.
  virtual zel::Error Unicast(Frame frame, const std::string& remoteAddr) = 0;
};

}  // namespace corvane::protocolhandler::websocket::websocket::api
