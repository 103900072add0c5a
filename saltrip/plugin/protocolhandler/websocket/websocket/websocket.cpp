#include "saltrip/plugin/protocolhandler/websocket/websocket/websocket.h"

#include "saltrip/common/config/config.h"
#include "zel/json.h"

namespace saltrip::protocolhandler::websocket::websocket {

// The send queue of one peer: at most kQueue messages wait for its writer.
struct Client::Outbox {
  static constexpr size_t kQueue = 64;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> queue;
  bool stopped = false;  // takes nothing more; the writer drains the queue and ends
  bool done = false;     // the writer has ended
};

Client::Client() = default;
Client::~Client() = default;

zel::Reply Client::HandleMessage(const zel::IMessage& message) {
  if (message.GetType() == zel::kMessageTypeSystem) return zel::Component::HandleMessage(message);
  return zel::ReplyError(zel::Error("message type is not defined"));
}

zel::Error Client::OnInit(const std::string& initParm) {
  ClientConfig cfg;
  if (!initParm.empty()) {
    if (zel::Error err = zel::json::Unmarshal(initParm, cfg)) return err;
  }
  config_ = cfg;
  configured_ = true;
  const auto timeout = std::chrono::seconds(cfg.HandShakeTimeout > 0 ? cfg.HandShakeTimeout : 10);
  linkConfig_.dial.connectTimeout = timeout;
  linkConfig_.dial.handshakeTimeout = timeout;
  linkConfig_.dial.pinnedCertFile = cfg.CertFile;
  return {};
}

zel::Error Client::OnReady() {
  auto logger = zel::GetLogger(api::ComponentID, ObjName());
  if (!logger.ok()) return logger.error();
  logger_ = *logger;
  return Initializer();
}

zel::Error Client::Initializer() {
  if (!configured_) return zel::Error("config can not be nil");
  auto data = Datacenter->GetData(datacenter::api::DataCenterSystemConfigRuntimeConfig);
  if (!data.ok()) return zel::Errorf("get datacenter data failed,err is %v", data.error());
  const auto* rt = zel::AnyCast<config::RunTimeConfig>(*data);
  if (rt == nullptr) return zel::Error("alert runtime config failed");

  links_ = std::make_unique<platform::ws::Links>(
      linkConfig_, logger_, [this](const std::string&, platform::ws::Message m) {
        // Handed on unchanged: the supervisor decodes each frame.
        zel::Bytes bytes(m.data.begin(), m.data.end());
        auto ev = EventDispatcher->AllocEvent(api::EventWebsocketMessage, std::move(bytes), std::string(api::ObjectName));
        if (zel::Error err = EventDispatcher->PostEvent(ev)) logger_->Error("post websocket message failed,err is %v", err);
      });
  for (const std::string& addr : {rt->Server.Corvane, rt->Server.Mirelk}) {
    if (addr.empty()) continue;
    auto box = std::make_shared<Outbox>();
    {
      std::lock_guard lock(mu_);
      if (outboxes_.count(addr)) continue;
      outboxes_[addr] = box;
    }
    if (zel::Error err = Exception->Start([links = links_.get(), addr] { links->Reconnect(addr); })) return err;
    if (zel::Error err = Exception->Start([this, addr, box] { Writer(addr, box); })) return err;
  }
  return {};
}

// Writes the queued messages of one peer in order, each with the link's
// write deadline; a message for a peer that is not connected is dropped.
void Client::Writer(const std::string& addr, std::shared_ptr<Outbox> box) {
  while (true) {
    std::string data;
    {
      std::unique_lock lock(box->mu);
      box->cv.wait(lock, [&] { return box->stopped || !box->queue.empty(); });
      if (box->queue.empty()) {
        box->done = true;
        box->cv.notify_all();
        return;
      }
      data = std::move(box->queue.front());
      box->queue.pop_front();
    }
    box->cv.notify_all();
    auto conn = links_->Find(addr);
    if (!conn || conn->Closed()) continue;
    if (zel::Error err = conn->SendWait(std::move(data), true, linkConfig_.writeDeadline)) {
      logger_->Error("write message to %v failed,err is %v", addr, err);
    }
  }
}

void Client::Broadcast(std::string_view data) {
  if (!links_) return;
  std::map<std::string, std::shared_ptr<Outbox>> boxes;
  {
    std::lock_guard lock(mu_);
    boxes = outboxes_;
  }
  for (auto& [addr, box] : boxes) {
    auto conn = links_->Find(addr);
    if (!conn || conn->Closed()) continue;  // a report does not wait for a peer to come back
    std::unique_lock lock(box->mu);
    if (!box->cv.wait_for(lock, fullQueueWait, [&] { return box->stopped || box->queue.size() < Outbox::kQueue; })) {
      lock.unlock();
      logger_->Error("send queue of %v full, closing the connection", addr);
      conn->Close();
      continue;
    }
    if (box->stopped) continue;
    box->queue.emplace_back(data);
    lock.unlock();
    box->cv.notify_all();
  }
}

bool Client::Connected(const std::string& addr) const {
  if (!links_) return false;
  auto conn = links_->Find(addr);
  return conn && !conn->Closed();
}

zel::Error Client::Disconnect(const std::string& addr) {
  if (!links_) return {};
  return links_->Disconnect(addr);
}

bool Client::IsConnClosed(const zel::Error& err) {
  if (!err) return false;
  return platform::ws::Judge({err.Text(), 0, 0}).closed;
}

bool Client::Ping(const std::string& addr) { return links_ && links_->Ping(addr); }

zel::Error Client::OnShutdown() {
  Close();
  return {};
}

void Client::Close() {
  std::map<std::string, std::shared_ptr<Outbox>> boxes;
  {
    std::lock_guard lock(mu_);
    boxes = outboxes_;
  }
  for (auto& [addr, box] : boxes) {
    std::lock_guard l(box->mu);
    box->stopped = true;
    box->cv.notify_all();
  }
  // What was queued (the last reports of the stop) is written first, each
  // write bounded by its deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (auto& [addr, box] : boxes) {
    std::unique_lock l(box->mu);
    box->cv.wait_until(l, deadline, [&] { return box->done; });
  }
  if (links_) links_->Stop();
}

namespace {
std::shared_ptr<zel::IMessageHandler> New() {
  static auto one = std::make_shared<Client>();
  return one;
}
}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace saltrip::protocolhandler::websocket::websocket
