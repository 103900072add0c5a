#include "corvane/plugin/servicehandler/transport/websocket.h"

#include <algorithm>
#include <condition_variable>

#include "corvane/common/protocol/model/device.h"
#include "corvane/common/protocol/uniform/frame.h"
#include "zel/format.h"
#include "zel/json.h"

namespace corvane::servicehandler::transport {

namespace uniform = corvane::protocol::uniform;
namespace model = corvane::protocol::model;
namespace tag = corvane::datacenter::api::tag;
using namespace std::chrono_literals;

// One open link. The ping state is shared by the link's ping hook (network
// thread) and a waiting Ping.
struct Client::Link {
  std::string id;  // the link address, key of connList_
  std::shared_ptr<platform::ws::Conn> conn;
  std::mutex pingLock;  // one Ping at a time
  std::mutex mu;
  std::condition_variable cv;
  bool pingTest = false;
  bool pinged = false;
  bool closed = false;
};

namespace {

// The address part of "ip:port".
std::string HostOf(const std::string& addr) {
  auto colon = addr.rfind(':');
  return colon == std::string::npos ? addr : addr.substr(0, colon);
}

}  // namespace

Client::Client() : guard_(std::make_shared<Guard>()) { guard_->self = this; }

Client::~Client() {
  {
    std::lock_guard lock(guard_->mu);
    guard_->self = nullptr;
  }
  std::unordered_map<std::string, std::shared_ptr<Link>> links;
  {
    std::lock_guard lock(listMu_);
    links.swap(connList_);
  }
  for (auto& [addr, link] : links) {
    if (link->conn) link->conn->Close();
  }
}

zel::Error Client::OnInit(const std::string& initParm) {
  ClientConfig cfg;
  if (!initParm.empty()) {
    if (auto err = zel::json::Unmarshal(initParm, cfg)) return err;
  }
  ClientConfig def;
  if (cfg.ReadBufferSize <= 0) cfg.ReadBufferSize = def.ReadBufferSize;
  if (cfg.WriteBufferSize <= 0) cfg.WriteBufferSize = def.WriteBufferSize;
  if (cfg.HandshakeTimeout <= 0) cfg.HandshakeTimeout = def.HandshakeTimeout;
  if (cfg.URL.empty()) cfg.URL = def.URL;
  config_ = cfg;
  return {};
}

zel::Error Client::OnReady() {
  auto logger = zel::GetLogger(api::ComponentID, ObjName());
  if (!logger.ok()) return logger.error();
  logger_ = *logger;
  return {};
}

std::shared_ptr<Client::Link> Client::Find(const std::string& addr) {
  std::lock_guard lock(listMu_);
  auto it = connList_.find(addr);
  return it == connList_.end() ? nullptr : it->second;
}

zel::Error Client::Connect(const std::string& addr, const std::string& scheme) {
  std::lock_guard serial(connLock_);
  if (Find(addr)) {
    logger_->Info("connection already exists");
    return {};
  }
  const std::string url = zel::Format("%s://%s%s", scheme, addr, config_.URL);
  auto link = std::make_shared<Link>();
  link->id = addr;
  std::weak_ptr<Link> weak = link;
  platform::ws::Handlers h;
  h.onPing = [weak](std::string_view) {
    auto l = weak.lock();
    if (!l) return;
    std::lock_guard lock(l->mu);
    if (l->pingTest && !l->closed) {
      l->pinged = true;
      l->cv.notify_all();
    }
  };
  h.onMessage = [guard = guard_, addr](platform::ws::Message m) {
    std::shared_lock lock(guard->mu);
    if (guard->self) guard->self->HandleLinkMessage(addr, m);
  };
  h.onClose = [guard = guard_, weak](const platform::ws::CloseInfo& why) {
    std::shared_lock lock(guard->mu);
    auto l = weak.lock();
    if (guard->self && l) guard->self->OnLinkClosed(l, why);
  };
  platform::ws::DialOptions opts;  // connect 3 s, handshake 500 ms, the device trust
  auto conn = platform::ws::Dial(url, opts, std::move(h));
  if (!conn.ok()) {
    logger_->Error("device link fail, addr: %v, error: %v", url, conn.error());
    zel::Error err = zel::Errorf("connect: %v,protocol =%v, error: %v", addr, scheme, conn.error());
    logger_->Error("%v", err);
    return err;
  }
  logger_->Info("device link success, addr: %v", url);
  link->conn = *conn;
  {
    std::lock_guard lock(listMu_);
    connList_[addr] = link;
  }
  logger_->Info("device connect %s->%s", link->conn->LocalAddr(), link->conn->RemoteAddr());
  // A link that closed while being entered is taken out again.
  if (link->conn->Closed()) {
    std::lock_guard lock(listMu_);
    auto it = connList_.find(addr);
    if (it != connList_.end() && it->second == link) connList_.erase(it);
  }
  return {};
}

void Client::OnLinkClosed(const std::shared_ptr<Link>& link, const platform::ws::CloseInfo& why) {
  platform::ws::Verdict v = platform::ws::Judge(why);
  if (!v.log.empty()) logger_->Error("%s", v.log);
  // Whatever the verdict, the stream cannot be read on: the link ends.
  {
    std::lock_guard lock(listMu_);
    auto it = connList_.find(link->id);
    if (it != connList_.end() && it->second == link) connList_.erase(it);
  }
  {
    std::lock_guard lock(link->mu);
    link->closed = true;
    link->cv.notify_all();
  }
  std::string local = link->conn ? link->conn->LocalAddr() : "";
  std::string remote = link->conn ? link->conn->RemoteAddr() : link->id;
  logger_->Info("device disconnect %s->%s. err: %v", local, remote, why.text);
}

zel::Error Client::Disconnect(const std::string& addr) {
  std::shared_ptr<Link> link;
  {
    std::lock_guard lock(listMu_);
    auto it = connList_.find(addr);
    if (it != connList_.end()) {
      link = it->second;
      connList_.erase(it);
    }
  }
  if (!link) {
    zel::Error err = zel::Errorf("not found connection with addr [%s]", addr);
    logger_->Error("%v", err);
    return err;
  }
  if (link->conn) link->conn->Close();
  return {};
}

bool Client::Ping(const std::string& addr) {
  auto link = Find(addr);
  if (!link) {
    logger_->Error("not find connection with addr [%s]", addr);
    return false;
  }
  std::lock_guard one(link->pingLock);
  std::unique_lock lock(link->mu);
  link->pingTest = true;
  link->pinged = false;
  link->cv.wait_for(lock, 3s, [&] { return link->pinged || link->closed; });
  bool ok = link->pinged && !link->closed;
  link->pingTest = false;
  return ok;
}

void Client::HandleLinkMessage(const std::string& addr, const platform::ws::Message& msg) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(msg.data.data());
  auto in = uniform::Decode(uniform::ByteView(bytes, msg.data.size()));
  if (!in.ok()) {
    logger_->Error("handleMessage Decode failed! err:%v, data size:%v, type:%v", in.error(), msg.data.size(),
                   msg.binary ? 2 : 1);
  } else {
    logger_->Debug("handleMessage Decode SN:%v, Tag:%v, data size:%v", in->SN, in->Tag, msg.data.size());
  }
  const std::string sn = in.value().SN;
  // The frame must come from the device registered under its serial number:
  // a device cannot speak for another one.
  auto stored = Datacenter->GetData(tag::DataCenterMemDataDeviceInfo, {sn});
  const auto* dev = stored.ok() ? zel::AnyCast<model::Device>(*stored) : nullptr;
  if (dev == nullptr || dev->SN != sn || dev->IP != HostOf(addr)) {
    if (!sn.empty()) logger_->Error("frame of device [%s] on the link of %s is not the link's device, dropped", sn, addr);
    return;
  }
  auto types = DeviceDiscovery->GetDeviceClientTypesBySN(sn);
  if (types.ok()) {
    for (int64_t t : *types) (void)Pusher->Multicast(uniform::ByteView(bytes, msg.data.size()), t);
  }
  if (in.ok() && std::find(std::begin(kProjectTags), std::end(kProjectTags), in->Tag) != std::end(kProjectTags)) {
    auto ev = Eventdispatcher->AllocEvent(in->Tag, in.value(), "");
    (void)Eventdispatcher->SendEvent(ev, zel::DeliveryPolicy::Default);
  }
}

namespace {
std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<Client>(); }
}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::servicehandler::transport
