// The agent's link ("protocolhandler.websocket.websocket"): its secure
// WebSocket connection to the main program, and its own endpoint
// "/tessil/v1/mirelk/ws" for the daemon.
//
//   zel::Inject<mirelk::protocolhandler::websocket::websocket::api::WebSocket> Pusher{
//       this, "protocolhandler.websocket.websocket"};
//   Pusher->SendMessage(runtimeConfig.Server.Corvane, {frame, 2});   // to the main program
//   Pusher->Broadcast(frame);                                         // to the daemon
#pragma once

#include <string>
#include <string_view>

#include "mirelk/common/protocol/protocol.h"
#include "zel/result.h"

namespace mirelk::protocolhandler::websocket::websocket::api {

constexpr std::string_view ComponentID = "go.mirelk.protocolhandler.websocket.websocket";
constexpr std::string_view ObjectName = "protocolhandler.websocket.websocket";

// The agent's own endpoint on its HTTPS server.
inline constexpr const char* kEndpoint = "/tessil/v1/mirelk/ws";

class WebSocket {
 public:
  virtual ~WebSocket() = default;
  // To every client of the agent's own endpoint.
  virtual zel::Error Broadcast(std::string_view data) = 0;
  // On the connection dialled to `addr` (host:port/path); waits for the
  // write (at most 10 s). "find conn by addr not found , addr is <addr>"
  // while there is none.
  virtual zel::Error SendMessage(const std::string& addr, const protocol::Message& message) = 0;
};

}  // namespace mirelk::protocolhandler::websocket::websocket::api
