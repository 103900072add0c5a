#include "corvane/plugin/protocolhandler/websocket/websocket/internal/server.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>

#include "corvane/common/protocol/model/console.h"
#include "corvane/common/protocol/model/messages.h"
#include "corvane/common/protocol/uniform/frame.h"
#include "platform/web/web.h"
#include "zel/json.h"
#include "zel/list.h"

namespace corvane::protocolhandler::websocket::websocket::internal {
namespace {

namespace model = corvane::protocol::model;
namespace uniform = corvane::protocol::uniform;

std::string_view AsText(api::Frame frame) {
  return {reinterpret_cast<const char*>(frame.data()), frame.size()};
}

uniform::ByteView AsBytes(std::string_view data) {
  return {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
}

// A frame of this component: empty header values, the tag and the data.
zel::Result<uniform::Bytes> OwnFrame(uint32_t tag, zel::json::Value data) {
  model::DataChangeWarp msg;
  msg.Tag = tag;
  msg.Data = std::move(data);
  return uniform::Encode(msg);
}

}  // namespace

int64_t ClientTypeOf(std::string_view url, bool* valid) {
  if (valid) *valid = false;
  const size_t q = url.find('?');
  if (q == std::string_view::npos) return static_cast<int64_t>(model::InvalidClientType);
  std::string_view query = url.substr(q + 1);
  query = query.substr(0, query.find('#'));
  for (const auto& [key, value] : platform::web::ParseQueryString(query)) {
    if (key != "client-type") continue;
    // A decimal whole number with an optional sign.
    std::string_view digits = value;
    const bool plus = !digits.empty() && digits.front() == '+';
    if (plus) digits.remove_prefix(1);
    if (digits.empty() || (plus && digits.front() == '-')) break;
    int64_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size()) break;
    if (valid) *valid = true;
    return n;
  }
  return static_cast<int64_t>(model::InvalidClientType);
}

zel::Reply Server::SystemMessage(const zel::IMessage& message) {
  if (message.GetCode() == zel::kSystemInit &&
      zel::AnyCast<std::string>(message.GetData()) == nullptr) {
    return zel::NoReply(zel::Error("data is not string"));
  }
  return Component::SystemMessage(message);
}

zel::Error Server::OnInit(const std::string& initParm) {
  zel::WebSocketConfig fresh;
  std::vector<std::string> agents;
  if (!initParm.empty()) {
    auto parsed = zel::ParseWebSocketConfig(initParm);
    if (!parsed.ok()) return parsed.error();
    fresh = std::move(*parsed);
    // Outside the runtime's record: the further agent addresses.
    if (auto doc = zel::json::Parse(initParm); doc.ok() && doc->IsObject()) {
      if (const auto* list = doc->AsObject().Find("agentaddresses")) {
        if (zel::Error err = zel::json::FromValue(*list, agents)) return err;
      }
    }
  }
  fresh.MessageType = zel::BinaryMessage;
  config = std::move(fresh);
  agentAddresses = std::move(agents);
  return {};
}

zel::Error Server::OnReady() {
  auto name = zel::GetObjectName(this);
  if (!name.ok()) return name.error();
  auto got = zel::GetLogger(api::ComponentID, *name);
  if (!got.ok()) return got.error();
  logger = *got;
  config.OnMessage = [this](const zel::ConnPtr& c, std::string_view data) {
    return OnMessage(c, data);
  };
  config.OnConnected = [this](const zel::ConnPtr& c, const zel::Header&, const std::string& url) {
    OnConnected(c, url);
  };
  config.OnDisconnected = [this](const zel::ConnPtr& c, const zel::Error& err) {
    OnDisconnected(c, err);
  };
  config.OnPanic = [this](const zel::ConnPtr& c, const std::string& stack,
                          const std::string& value) { OnPanic(c, stack, value); };
  (void)WebSocket->Initializer(config);
  return {};
}

zel::Error Server::OnRun() {
  handleMap = {
      {kTagMouse,
       [this](std::string_view d) {
         return PostReport(kEventMouse, d, "post mouse offset  message to kvm  failed,err is %v");
       }},
      {kTagKeyboard,
       [this](std::string_view d) {
         return PostReport(kEventKeyboard, d, "post keyboard message to kvm  failed,err is %v");
       }},
      {kTagServiceOpenClose, [this](std::string_view d) { return HandleServiceOpenClose(d); }},
  };
  zel::WebSocket* ws = WebSocket.get();
  return Fiber->AddRouter(http::fiber::fiberserver::api::MethodGet, kRoute,
                          {[ws](platform::web::Ctx& c) { return ws->UpgradeFiber(c); }});
}

zel::Error Server::Post(uint32_t code, zel::Any data) {
  return EventDispatcher->PostEvent(
      EventDispatcher->AllocEvent(code, std::move(data), std::string(api::ObjectName)));
}

void Server::OnConnected(const zel::ConnPtr& conn, const std::string& url) {
  bool valid = false;
  int64_t type = ClientTypeOf(url, &valid);
  if (!valid) logger->Error("client-type is not int");
  if (type != static_cast<int64_t>(model::InvalidClientType)) {
    std::unique_lock lock(locker);
    ConnectPool[type][conn->RemoteAddr()] = conn;
  }
  logger->Info("ws connect to corvane ,client type is %+v ", type);
  if (zel::Error err = Post(kEventConnect, type)) logger->Error("PostEvent failed %v", err);
}

void Server::OnDisconnected(const zel::ConnPtr& conn, const zel::Error& err) {
  const std::string remote = conn->RemoteAddr();
  logger->Info("web disconnect %s->%s, error: %v", conn->LocalAddr(), remote, err);
  // Only this very connection counts: a client that reconnected from the
  // same address and port has already replaced it in the pool.
  auto mine = [&](const ConnMap& m) {
    auto it = m.find(remote);
    return it != m.end() && it->second.get() == conn.get();
  };
  int64_t type = static_cast<int64_t>(model::InvalidClientType);
  {
    std::unique_lock lock(locker);
    for (const auto& [t, m] : ConnectPool) {
      if (mine(m)) {
        type = t;
        break;
      }
    }
  }
  logger->Info("ws disconnect to corvane ,client type is %+v ", type);
  if (zel::Error e = Post(kEventDisconnect, static_cast<model::ClientType>(type))) {
    logger->Error("PostEvent failed %v", e);
  }
  std::unique_lock lock(locker);
  for (auto& [t, m] : ConnectPool) {
    if (mine(m)) m.erase(remote);
  }
}

void Server::OnPanic(const zel::ConnPtr& conn, const std::string& stack, const std::string& value) {
  logger->Error("web remote addr [%s] error [%v], disconnect websocket. stackTrace: %s",
                conn->RemoteAddr(), value, stack);
}

bool IsAgentPeer(std::string_view url, std::string_view remoteAddr,
                 const std::vector<std::string>& agentAddresses) {
  if (ClientTypeOf(url) != static_cast<int64_t>(model::InvalidClientType)) return false;
  const std::string host = zel::HostOfAddr(remoteAddr);
  if (zel::IsLocalAddress(host)) return true;
  return std::find(agentAddresses.begin(), agentAddresses.end(), host) != agentAddresses.end();
}

zel::Error Server::OnMessage(const zel::ConnPtr& conn, std::string_view data) {
  auto msg = uniform::Decode(AsBytes(data));
  if (!msg.ok()) return {};
  if (msg->Tag == kTagHeartbeat) {
    auto answer = OwnFrame(kTagHeartbeat, zel::json::Object{});
    if (answer.ok() && !answer->empty()) {
      (void)conn->Write(AsText(*answer));
    }
    return {};
  }
  zel::Error err;
  if (!msg->Data.IsString()) {
    err = zel::Error("data is not []byte");
  } else if (auto it = handleMap.find(msg->Tag); it == handleMap.end()) {
    err = zel::Error("tag is not defined");
  } else if (!IsAgentPeer(conn->RequestURL(), conn->RemoteAddr(), agentAddresses)) {
    // The agents' input and program reports come only from the agents.
    err = zel::Errorf("tag %#x refused from %s: not an agent connection", msg->Tag,
                      conn->RemoteAddr());
  } else if (zel::Error handled = it->second(msg->Data.AsString())) {
    err = zel::Errorf("handleFunc failed %v", handled);
  }
  if (err) logger->Error("%s", err.Text());
  return err;
}

zel::Error Server::PostReport(uint32_t code, std::string_view data, std::string_view failure) {
  if (zel::Error err = Post(code, zel::ToBytes(data))) {
    zel::Error out = zel::Errorf(failure, err);
    logger->Error("%s", out.Text());
    return out;
  }
  return {};
}

zel::Error Server::HandleServiceOpenClose(std::string_view data) {
  model::OpenCloseService service;
  if (zel::Error err = zel::json::Unmarshal(data, service)) {
    zel::Error out = zel::Errorf("json unmarshal service failed,err is %v", err);
    logger->Error("%s", out.Text());
    return out;
  }
  logger->Info("receive service is %+v", service);
  if (service.ServiceID == model::ServiceOfFactory) {
    model::AgingTest notice;
    notice.OperationType = static_cast<model::OperationTypeEnum>(0);
    notice.Action = service.Action ? model::AgingTestStart : model::AgingTestStop;
    auto frame = OwnFrame(kTagFactoryTool, zel::json::ToValue(notice));
    if (frame.ok()) (void)WebSocket->Broadcast(AsText(*frame));
  }
  auto event =
      EventDispatcher->AllocEvent(kEventServiceOpenClose, service, std::string(api::ObjectName));
  if (zel::Error err = EventDispatcher->SendEvent(event, zel::DeliveryPolicy::Default)) {
    zel::Error out = zel::Errorf("setAgingTestAction send event err ,err =%v", err);
    logger->Info("%s", out.Text());
    return out;
  }
  return {};
}

zel::Error Server::Broadcast(api::Frame frame) { return WebSocket->Broadcast(AsText(frame)); }

zel::Error Server::Multicast(api::Frame frame, int64_t clientType) {
  std::shared_lock lock(locker);
  auto group = ConnectPool.find(clientType);
  if (group == ConnectPool.end()) {
    zel::Error err = zel::Errorf("not find group[%d]", clientType);
    logger->Debug("%s", err.Text());
    return err;
  }
  // Every client of the type gets the frame (one buffer for all of them),
  // also after one has failed.
  const auto shared = std::make_shared<const std::string>(AsText(frame));
  zel::Error first;
  for (const auto& [addr, conn] : group->second) {
    if (zel::Error err = conn->Write(shared)) {
      logger->Error("Multicast remoteAddr write failed: %s", err.Text());
      if (!first) first = err;
    }
  }
  return first;
}

zel::Error Server::Unicast(api::Frame frame, const std::string& remoteAddr) {
  std::shared_lock lock(locker);
  for (const auto& [type, conns] : ConnectPool) {
    auto it = conns.find(remoteAddr);
    if (it == conns.end()) continue;
    if (zel::Error err = it->second->Write(AsText(frame))) {
      zel::Error out("Unicast remoteAddr write failed: " + err.Text());
      logger->Error("%s", out.Text());
      return out;
    }
    return {};
  }
  return zel::Error("the connection to this address does not exist");
}

}  // namespace corvane::protocolhandler::websocket::websocket::internal
