// Device links (object "transport.websocket"): one WebSocket connection to
// each online managed device. Every message a device sends is relayed
// unchanged to the web clients of the client types that show the device;
// its project messages (tags 0xC0100, 0xC0104, 0xC0105, 0xC0106) are also
// sent, synchronously, as events of those codes with the decoded
// DataChangeWarp.
//
//   zel::Inject<corvane::servicehandler::transport::api::Transporter> Transport{
//       this, "transport.websocket"};
//   if (auto err = Transport->Connect("192.168.0.9:8080", "ws")) ...
//   bool alive = Transport->Ping("192.168.0.9:8080");   // waits up to 3 s
//   (void)Transport->Disconnect("192.168.0.9:8080");
#pragma once

#include <string>
#include <string_view>

#include "zel/result.h"

namespace corvane::servicehandler::transport::api {

constexpr std::string_view ComponentID = "go.corvane.transport.websocket";
constexpr std::string_view ObjectName = "transport.websocket";

class Transporter {
 public:
  virtual ~Transporter() = default;
  // Opens the link to "ip:port" with the scheme "ws" or "wss" unless one is
  // open for the address.
  virtual zel::Error Connect(const std::string& addr, const std::string& scheme) = 0;
  // Closes the link of the address.
  virtual zel::Error Disconnect(const std::string& addr) = 0;
  // True when the link is open and the device sent a WebSocket ping within
  // 3 s of the call; false when there is no link, no ping came, or the link
  // closed meanwhile.
  virtual bool Ping(const std::string& addr) = 0;
};

}  // namespace corvane::servicehandler::transport::api
