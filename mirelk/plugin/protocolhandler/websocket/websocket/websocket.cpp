#include "mirelk/plugin/protocolhandler/websocket/websocket/websocket.h"

#include "corvane/common/protocol/uniform/frame.h"
#include "mirelk/common/config/config.h"
#include "platform/web/web.h"

namespace mirelk::protocolhandler::websocket::websocket {

namespace uniform = corvane::protocol::uniform;

namespace {

platform::ws::LinkConfig DefaultLinkConfig() {
  platform::ws::LinkConfig c;
  c.dial.pinnedCertFile = mirelk::protocolhandler::http::fiber::fiberserver::api::kCertFile;
  // The TLS and WebSocket handshakes of a loaded main program may take a
  // while, but a dial never waits on a silent peer for ever.
  c.dial.handshakeTimeout = std::chrono::seconds(10);
  return c;
}

}  // namespace

Server::Server() : linkConfig_(DefaultLinkConfig()) {}

Server::~Server() = default;

zel::Reply Server::HandleMessage(const zel::IMessage& message) {
  if (message.GetType() == zel::kMessageTypeSystem) return zel::Component::HandleMessage(message);
  return zel::ReplyError(zel::Error("message type is not defined"));
}

zel::Error Server::OnInit(const std::string& initParm) {
  zel::WebSocketConfig config;
  if (!initParm.empty()) {
    auto parsed = zel::ParseWebSocketConfig(initParm);
    if (!parsed.ok()) return parsed.error();
    config = std::move(*parsed);
  }
  config.MessageType = zel::BinaryMessage;
  config_ = std::move(config);
  return {};
}

zel::Error Server::OnReady() {
  auto logger = zel::GetLogger(api::ComponentID, ObjName());
  if (!logger.ok()) return logger.error();
  logger_ = *logger;

  zel::LoggerPtr log = logger_;
  config_.OnConnected = [log](const zel::ConnPtr& conn, const zel::Header&, const std::string&) {
    log->Info("web connect %s->%s", conn->LocalAddr(), conn->RemoteAddr());
  };
  config_.OnDisconnected = [log](const zel::ConnPtr& conn, const zel::Error& err) {
    log->Info("web disconnect %s->%s, error: %v", conn->LocalAddr(), conn->RemoteAddr(), err);
  };
  config_.OnPanic = [log](const zel::ConnPtr& conn, const std::string& stack, const std::string& value) {
    log->Error("web remote addr [%s] error [%v], disconnect websocket. stackTrace: %s", conn->RemoteAddr(), value,
               stack);
    conn->Close();
  };
  if (zel::Error err = WebSocket->Initializer(config_)) return err;
  return Initializer();
}

zel::Error Server::Initializer() {
  auto data = Datacenter->GetData(datacenter::api::DataCenterSystemConfigRuntimeConfig);
  if (!data.ok()) return zel::Errorf("get datacenter data failed,err is %v", data.error());
  const auto* rt = zel::AnyCast<config::RunTimeConfig>(*data);
  if (rt == nullptr) return zel::Error("alert runtime config failed");
  links_ = std::make_unique<platform::ws::Links>(
      linkConfig_, logger_, [this](const std::string&, platform::ws::Message m) { HandleLinkMessage(m); });
  const std::string addr = rt->Server.Corvane;
  return Exception->Start([links = links_.get(), addr] { links->Reconnect(addr); });
}

zel::Error Server::OnRun() {
  zel::WebSocket* ws = WebSocket.get();
  return Fiber->AddRouter(corvane::protocolhandler::http::fiber::fiberserver::api::MethodGet, api::kEndpoint,
                          {[ws](platform::web::Ctx& c) { return ws->UpgradeFiber(c); }});
}

zel::Error Server::OnStop() {
  if (links_) links_->Stop();
  return {};
}

void Server::HandleLinkMessage(const platform::ws::Message& message) {
  auto frame = uniform::Decode(uniform::ByteView(reinterpret_cast<const uint8_t*>(message.data.data()),
                                                 message.data.size()));
  if (!frame.ok()) {
    logger_->Error("decode uniform struct failed: %v", frame.error());
    return;
  }
  if (frame->Tag != protocol::TagMVRState) return;
  const std::string& json = frame->Data.AsString();
  zel::Bytes bytes(json.begin(), json.end());
  auto ev = EventDispatcher->AllocEvent(protocol::EventMVRState, std::move(bytes), std::string(api::ObjectName));
  if (zel::Error err = EventDispatcher->PostEvent(ev)) logger_->Error("post event failed: %v", err);
}

zel::Error Server::Broadcast(std::string_view data) { return WebSocket->Broadcast(data); }

zel::Error Server::SendMessage(const std::string& addr, const protocol::Message& message) {
  if (!links_) return zel::Errorf("find conn by addr not found , addr is %+v", addr);
  return links_->SendMessage(addr, message.Data, static_cast<int>(message.MessageType));
}

namespace {
std::shared_ptr<zel::IMessageHandler> New() {
  static auto one = std::make_shared<Server>();
  return one;
}
}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace mirelk::protocolhandler::websocket::websocket
