// The daemon's link ("protocolhandler.websocket.websocket"): secure WebSocket
// connections to the main program and to the KVM agent. Every message of
// either peer becomes event 1000 with its bytes; Broadcast writes to both.
//
//   zel::Inject<saltrip::protocolhandler::websocket::websocket::api::IWebsocket> WebSocket{
//       this, "protocolhandler.websocket.websocket"};
//   WebSocket->Broadcast(frame);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zel/result.h"

namespace saltrip::protocolhandler::websocket::websocket::api {

constexpr std::string_view ComponentID = "go.saltrip.protocolhandler.websocket.websocket";
constexpr std::string_view ObjectName = "protocolhandler.websocket.websocket";

// The event that carries one message of a peer (data: zel::Bytes).
inline constexpr uint32_t EventWebsocketMessage = 1000;

class IWebsocket {
 public:
  virtual ~IWebsocket() = default;
  // Queues one binary message for every open connection. A connection whose
  // queue stays full (64 messages) for a while is closed instead.
  virtual void Broadcast(std::string_view data) = 0;
  virtual zel::Error Disconnect(const std::string& addr) = 0;
  virtual bool IsConnClosed(const zel::Error& err) = 0;
  virtual bool Ping(const std::string& addr) = 0;
};

}  // namespace saltrip::protocolhandler::websocket::websocket::api
