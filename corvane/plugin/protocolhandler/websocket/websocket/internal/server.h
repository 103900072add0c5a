// The WebSocket server component: supplies the runtime's WebSocket server
// object with its configuration and callbacks, keeps the connected clients in
// pools by client type and remote address, turns connections and the agents'
// frames into events, answers heartbeats and pushes frames to the clients.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "corvane/plugin/protocolhandler/http/fiber/fiberserver/api/fiberserver.h"
#include "corvane/plugin/protocolhandler/http/route/entry.h"
#include "corvane/plugin/protocolhandler/websocket/websocket/api/websocket.h"
#include "zel/websocket_server.h"
#include "zel/zel.h"

namespace corvane::protocolhandler::websocket::websocket::internal {

// The route of the endpoint.
inline constexpr std::string_view kRoute = "/tessil/v1/corvane/ws";

// Frame tags.
inline constexpr uint32_t kTagHeartbeat = 0;
inline constexpr uint32_t kTagServiceOpenClose = 0x10131D;
inline constexpr uint32_t kTagMouse = 0x10131E;
inline constexpr uint32_t kTagKeyboard = 0x10131F;
inline constexpr uint32_t kTagFactoryTool = 0x101338;

// Events.
inline constexpr uint32_t kEventConnect = 1006;
inline constexpr uint32_t kEventDisconnect = 1007;
inline constexpr uint32_t kEventMouse = 1026;
inline constexpr uint32_t kEventKeyboard = 1027;
inline constexpr uint32_t kEventServiceOpenClose = 1031;

// The client type of an upgrade URL's query "client-type" (the first value);
// -1 when it is missing or not a decimal whole number.
int64_t ClientTypeOf(std::string_view url, bool* valid = nullptr);

// True when a connection with this upgrade URL and peer address may send the
// agents' tags: it came without a client type, from one of this machine's
// addresses or from one of `agentAddresses` ("agentaddresses" of initParm).
bool IsAgentPeer(std::string_view url, std::string_view remoteAddr,
                 const std::vector<std::string>& agentAddresses);

class Server final : public http::route::SystemOnlyComponent, public api::WebSocket {
 public:
  zel::Inject<zel::WebSocket> WebSocket{this, "websocket"};
  zel::Inject<zel::IExceptionManager> Exception{this, "exception"};
  zel::Inject<zel::IEventDispatcher> EventDispatcher{this, "eventDispatcher"};
  zel::Inject<http::fiber::fiberserver::api::FiberServer> Fiber{
      this, "protocolhandler.http.fiber.fiberserver"};

  zel::Error Broadcast(api::Frame frame) override;
  zel::Error Multicast(api::Frame frame, int64_t clientType) override;
  zel::Error Unicast(api::Frame frame, const std::string& remoteAddr) override;

  // The callbacks the runtime's WebSocket server calls (set at ready).
  void OnConnected(const zel::ConnPtr& conn, const std::string& url);
  void OnDisconnected(const zel::ConnPtr& conn, const zel::Error& err);

 protected:
  zel::Reply SystemMessage(const zel::IMessage& message) override;
  zel::Error OnInit(const std::string& initParm) override;
  zel::Error OnReady() override;
  zel::Error OnRun() override;

 private:
  using ConnMap = std::unordered_map<std::string, zel::ConnPtr>;
  using HandleFunc = std::function<zel::Error(std::string_view data)>;

  void OnPanic(const zel::ConnPtr& conn, const std::string& stack, const std::string& value);
  zel::Error OnMessage(const zel::ConnPtr& conn, std::string_view data);

  // Posts an agent's report as event `code` with its JSON bytes; a posting
  // error is logged and returned as `failure` formatted with it.
  zel::Error PostReport(uint32_t code, std::string_view data, std::string_view failure);
  zel::Error HandleServiceOpenClose(std::string_view data);

  zel::Error Post(uint32_t code, zel::Any data);

  std::map<int64_t, ConnMap> ConnectPool;
  mutable std::shared_mutex locker;
  std::unordered_map<uint32_t, HandleFunc> handleMap;
  zel::WebSocketConfig config;
  // Peer addresses, besides this machine's own, whose client-type-less
  // connections count as agent connections.
  std::vector<std::string> agentAddresses;
  zel::LoggerPtr logger = zel::GetDefaultLogger();
};

}  // namespace corvane::protocolhandler::websocket::websocket::internal
