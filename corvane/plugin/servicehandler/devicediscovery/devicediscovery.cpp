#include "corvane/plugin/servicehandler/devicediscovery/devicediscovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "corvane/common/protocol/model/messages.h"
#include "corvane/common/protocol/uniform/frame.h"
#include "corvane/common/util/imap/map.h"
#include "corvane/plugin/servicehandler/devicediscovery/internal/registry.h"
#include "corvane/plugin/servicehandler/devicediscovery/internal/search.h"
#include "platform/http/http.h"
#include "zel/format.h"
#include "zel/json.h"

namespace corvane::servicehandler::devicediscovery {

namespace model = corvane::protocol::model;
namespace config = corvane::protocol::config;
namespace tag = corvane::datacenter::api::tag;
namespace uniform = corvane::protocol::uniform;
using namespace std::chrono_literals;
using Registry = std::shared_ptr<corvane::util::imap::Map<corvane::util::imap::Key, zel::Any>>;

constexpr uint32_t kDevicePushTag = 0x101101;
constexpr uint32_t kEventAdapters = 1011;
constexpr uint32_t kEventNetworkMode = 5006;

struct DeviceDiscovery::Monitor {
  model::Device device;  // as it was when the device went online
  int64_t port = 0;      // of its "websocket" entry
  uint64_t generation = 0;
  std::mutex mu;
  std::condition_variable cv;
  bool stopped = false;
  void Stop() {
    std::lock_guard lock(mu);
    stopped = true;
    cv.notify_all();
  }
  std::string Addr() const { return zel::Format("%v:%v", device.IP, port); }
};

struct DeviceDiscovery::Listener {
  std::string ip;
  int fd = -1;
  std::atomic<bool> stopped{false};
  bool broadcasterDone = false;  // the broadcaster no longer writes on fd
  std::mutex mu;
  std::condition_variable cv;
  void Stop() {
    std::lock_guard lock(mu);
    stopped = true;
    cv.notify_all();
  }
  // Waits `d` or until stopped; true when stopped.
  bool Sleep(std::chrono::milliseconds d) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, d, [&] { return stopped.load(); });
  }
};

namespace {

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

std::string AddrText(const sockaddr_in& a) {
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf);
  return buf;
}

}  // namespace

DeviceDiscovery::~DeviceDiscovery() { (void)OnShutdown(); }

zel::Error DeviceDiscovery::OnInit(const std::string& initParm) {
  Settings s;
  if (!initParm.empty()) {
    if (auto err = zel::json::Unmarshal(initParm, s)) return err;
  }
  if (s.DevicePassword.empty()) s.DevicePassword = Settings{}.DevicePassword;
  settings_ = s;
  return {};
}

zel::Error DeviceDiscovery::OnReady() {
  auto logger = zel::GetLogger(api::ComponentID, ObjName());
  if (!logger.ok()) return logger.error();
  logger_ = *logger;
  logger_->Debug("Device Discovery group=%s", api::ComponentID);
  HandleEvent(kEventNetworkMode, &DeviceDiscovery::OnModeChange);
  HandleEvent(kEventAdapters, &DeviceDiscovery::OnEthernetChange);
  return {};
}

zel::Error DeviceDiscovery::OnRun() {
  auto data = DataCenter->GetData(tag::DataCenterSystemConfigRuntimeConfig);
  if (!data.ok()) {
    logger_->Error("datacenter get data error: %v", data.error());
    logger_->Error("device discovery run failed: %s", data.error().Text());
    return data.error();
  }
  const auto* sys = zel::AnyCast<config::SystemConfig>(*data);
  if (sys == nullptr) {
    logger_->Error("data in main can't parse sysConfig");
    return {};
  }
  clientTypes_ = std::vector<config::ClientTypeConfig>(sys->ClientTypes.begin(), sys->ClientTypes.end());
  logger_->Info("support device: %+v", sys->ClientTypes);
  // The managed devices' trust for every HTTPS and WSS client of the program.
  platform::http::SetDeviceTrust({sys->DeviceTrust.CAFile, sys->DeviceTrust.CAPath});
  {
    std::lock_guard lock(qmu_);
    registryRunning_ = true;
  }
  if (auto err = Exception->Start([this] { RegistryTask(); })) return err;
  if (auto err = ListenDevice()) logger_->Error("device discovery call ListenDevice error: %v", err);
  return {};
}

// The search, the registry and the links live for the life of the program:
// a stop (a power request that leaves it running) changes nothing, and they
// end at shutdown.
zel::Error DeviceDiscovery::OnShutdown() {
  if (stopping_.exchange(true)) return {};
  {
    std::lock_guard lock(listenMu_);
    for (auto& [ip, l] : listeners_) l->Stop();
    listeners_.clear();
  }
  {
    std::unique_lock lock(qmu_);
    qcv_.notify_all();
    qcv_.wait_for(lock, 5s, [&] { return !registryRunning_; });
  }
  return {};
}

// ---------------------------------------------------------------------------
// The registry task.

bool DeviceDiscovery::Enqueue(Item item, bool waitTaken) {
  std::unique_lock lock(qmu_);
  if (stopping_ || !registryRunning_) return false;
  if (!waitTaken) {
    queue_.push_back(std::move(item));
    qcv_.notify_all();
    return true;
  }
  // A search answer waits until the registry task took it, so listeners never
  // pile answers up while a dial is under way.
  uint64_t mine = ++queued_;
  queue_.push_back(std::move(item));
  qcv_.notify_all();
  qcv_.wait(lock, [&] { return taken_ >= mine || stopping_; });
  return true;
}

bool DeviceDiscovery::DeviceAnswered(model::Device device) {
  Item item;
  item.device = std::move(device);
  return Enqueue(std::move(item), true);
}

void DeviceDiscovery::RegistryTask() {
  for (;;) {
    Item item;
    {
      std::unique_lock lock(qmu_);
      qcv_.wait(lock, [&] { return !queue_.empty() || stopping_; });
      if (stopping_) break;
      item = std::move(queue_.front());
      queue_.pop_front();
      if (item.kind == Item::kAnswer) {
        ++taken_;
        qcv_.notify_all();
      }
    }
    switch (item.kind) {
      case Item::kAnswer:
        if (monitors_.count(item.device.SN)) {
          Update(std::move(item.device));
        } else {
          Online(std::move(item.device));
        }
        break;
      case Item::kLinkLost: {
        auto it = monitors_.find(item.sn);
        if (it != monitors_.end() && it->second->generation == item.generation) Offline(item.sn);
        break;
      }
      case Item::kToken: {
        // Only for the link the login was made for: a device that went
        // offline (or online again) meanwhile keeps no stale token.
        auto it = monitors_.find(item.sn);
        if (it != monitors_.end() && it->second->generation == item.generation) {
          logger_->Info("device online token store successful");
          (void)DataCenter->SetData(tag::DataCenterMemDataDeviceToken, item.token, {item.sn});
        }
        break;
      }
    }
  }
  for (auto& [sn, m] : monitors_) m->Stop();
  std::lock_guard lock(qmu_);
  registryRunning_ = false;
  taken_ = queued_;
  qcv_.notify_all();
}

void DeviceDiscovery::Online(model::Device d) {
  auto ws = d.GetProtocol("websocket");
  if (!ws) {
    logger_->Error("device[%s] not support WS", d.IP);
    return;
  }
  const std::string addr = zel::Format("%v:%d", d.IP, ws->Port);
  logger_->Info("device online start for SN:%v, Connect:%v", d.SN, addr);
  const std::string scheme = d.GetProtocol("https") ? "wss" : "ws";
  if (auto err = Transport->Connect(addr, scheme)) {
    logger_->Error("[%s]deviceOnline Connect WS failed: %s", d.IP, err.Text());
    return;
  }
  d.Online = 1;
  d.LastUpdate = Now();
  auto m = std::make_shared<Monitor>();
  m->device = d;
  m->port = ws->Port;
  m->generation = ++nextGeneration_;
  {
    std::lock_guard lock(storeMu_);
    if (auto err = Exception->Start([this, m] { MonitorTask(m); })) {
      // Nobody would notice the link's end: the device stays unregistered,
      // and its next answer tries again.
      logger_->Error("device online: monitor not started: %v", err);
      if (auto e = Transport->Disconnect(addr)) logger_->Error("device online: link not closed: %s", e.Text());
      return;
    }
    monitors_[d.SN] = m;
    Push(d);
    (void)DataCenter->SetData(tag::DataCenterMemDataDeviceInfo, d, {d.SN});
  }
  logger_->Info("device online ==> %+v", zel::json::Marshal(d));
  const uint64_t gen = m->generation;
  (void)Exception->Start([this, d, gen] { LoginTask(d, gen); });
}

void DeviceDiscovery::Update(model::Device d) {
  auto it = monitors_.find(d.SN);
  if (it == monitors_.end()) {
    logger_->Info("can not found device[%s] when update, is already offline!", d.IP);
    return;
  }
  std::shared_ptr<Monitor> m = it->second;
  if (d.IP == m->device.IP) {
    std::lock_guard lock(storeMu_);
    auto stored = DataCenter->GetData(tag::DataCenterMemDataDeviceInfo, {d.SN});
    const model::Device* old = stored.ok() ? zel::AnyCast<model::Device>(*stored) : nullptr;
    if (old == nullptr) {
      logger_->Error("updateDevice getDeviceBySN failed: %s",
                     stored.ok() ? std::string("getDeviceBySN assert device failed") : stored.error().Text());
      return;
    }
    d.Online = 1;
    d.LastUpdate = Now();
    d.ProjectInfo = old->ProjectInfo;
    if (d.DeviceName != old->DeviceName) {
      logger_->Info("device: %s, oldName:%s  newName: %s", d.IP, old->DeviceName, d.DeviceName);
    }
    auto set = DataCenter->SetData(tag::DataCenterMemDataDeviceInfo, d, {d.SN});
    if (!set.ok()) logger_->Error("updateDevice set device failed: %s", set.error().Text());
    return;
  }
  logger_->Info("device ip is change: %s -> %s,the device will be offline and then online", m->device.IP, d.IP);
  Offline(d.SN);
  Online(std::move(d));
}

void DeviceDiscovery::Offline(const std::string& sn) {
  auto it = monitors_.find(sn);
  if (it == monitors_.end()) return;
  std::shared_ptr<Monitor> m = it->second;
  model::Device d = m->device;
  logger_->Debug("TraceParam deviceOffline start sn:%v ip:%v", sn, d.IP);
  m->Stop();
  {
    std::lock_guard lock(storeMu_);
    monitors_.erase(it);
    (void)DataCenter->DeleteData(tag::DataCenterMemDataDeviceInfo, {sn});
    (void)DataCenter->DeleteData(tag::DataCenterMemDataDeviceToken, {sn});
  }
  if (d.GetProtocol("websocket")) {
    if (auto err = Transport->Disconnect(m->Addr())) logger_->Error("deviceOffline Disconnect failed: %s", err.Text());
  } else {
    logger_->Error("device [modelId=%v name=%v] not support websocket", d.ModelID, d.DeviceName);
  }
  d.LastUpdate = Now();
  d.Online = 0;
  Push(d);
  logger_->Info("TraceParam deviceOffline end");
}

void DeviceDiscovery::MonitorTask(std::shared_ptr<Monitor> m) {
  const std::string addr = m->Addr();
  for (;;) {
    {
      std::unique_lock lock(m->mu);
      if (m->cv.wait_for(lock, 1s, [&] { return m->stopped; })) return;
    }
    if (Transport->Ping(addr)) continue;
    {
      std::lock_guard lock(m->mu);
      if (m->stopped) return;
    }
    logger_->Info("the WS connection has been disconnected and the device is about to go offline addr:%v", addr);
    Item item;
    item.kind = Item::kLinkLost;
    item.sn = m->device.SN;
    item.generation = m->generation;
    (void)Enqueue(std::move(item), false);
    return;
  }
}

void DeviceDiscovery::LoginTask(model::Device d, uint64_t generation) {
  if (d.Protocols.empty()) {
    logger_->Error("getTokenByLogin device protocol invalid");
    return;
  }
  std::string scheme = "https";
  auto entry = d.GetProtocol("https");
  if (!entry) {
    scheme = "http";
    entry = d.GetProtocol("http");
  }
  const int64_t port = entry ? entry->Port : 0;
  model::LoginUser user{"admin", settings_.DevicePassword, "captcha", "captchaId"};
  logger_->Info("user = %v", user.Username);
  platform::http::Request req;
  req.method = "POST";
  req.url = zel::Format("%s://%s:%d/tessil/v1/system/auth/login", scheme, d.IP, port);
  req.headers = {{"Content-Type", "application/json"}};
  req.body = zel::json::Marshal(user);
  req.timeout = 2s;
  auto res = platform::http::Do(req);
  if (!res.ok()) {
    logger_->Error("getTokenByLogin call Do err,err = %v", res.error());
    return;
  }
  model::LoginUserResBody body;
  if (auto err = zel::json::Unmarshal(res->body, body)) {
    logger_->Error("Unmarshal err ,body = %v", zel::Format("%+v", body));
    return;
  }
  if (body.Code != 0) {
    logger_->Info("username or passward mistake,code =%v,message = %v", body.Code, body.Message);
    return;
  }
  Item item;
  item.kind = Item::kToken;
  item.sn = d.SN;
  item.generation = generation;
  item.token = body.Data.Token;
  (void)Enqueue(std::move(item), false);
}

void DeviceDiscovery::Push(const model::Device& d) {
  std::vector<int64_t> types = internal::ClientTypesOf(d.ModelID, clientTypes_);
  if (types.empty()) {
    logger_->Info("not find group with modelID: %v", d.ModelID);
    return;
  }
  model::DeviceList list;
  list.List = {d};
  model::DataChangeWarp msg;
  msg.Source = "Corvane";
  msg.Seq = 0;
  msg.Data = zel::json::ToValue(list);
  msg.Tag = kDevicePushTag;
  msg.SN = d.SN;
  auto frame = uniform::Encode(msg);
  if (!frame.ok()) {
    logger_->Error("device push: %v", frame.error());
    return;
  }
  for (int64_t t : types) {
    if (auto err = Pusher->Multicast(*frame, t)) logger_->Debug("UpdateDeviceInfo Multicast failed: %s", err.Text());
  }
}

// ---------------------------------------------------------------------------
// IDevicediscovery.

zel::Result<std::vector<int64_t>> DeviceDiscovery::GetDeviceClientTypesBySN(const std::string& sn) {
  auto data = DataCenter->GetData(tag::DataCenterMemDataDeviceInfo, {sn});
  zel::Error inner;
  const model::Device* d = nullptr;
  if (!data.ok()) {
    inner = zel::Errorf("getDeviceBySN GetData failed: %s", data.error().Text());
  } else if ((d = zel::AnyCast<model::Device>(*data)) == nullptr) {
    inner = zel::Error("getDeviceBySN assert device failed");
  }
  if (inner) {
    logger_->Error("%v", inner);
    zel::Error err = zel::Errorf("getDeviceBySN failed: %s", inner.Text());
    logger_->Error("%v", err);
    return err;
  }
  return internal::ClientTypesOf(d->ModelID, clientTypes_);
}

zel::Result<model::DeviceList> DeviceDiscovery::GetDevices(const std::vector<int64_t>& clientTypes) {
  model::DeviceList out;
  out.List.MakeEmpty();
  auto data = DataCenter->GetData(tag::DataCenterMemDataDeviceInfo);
  if (!data.ok()) {
    logger_->Error("%s", data.error().Text());
    return out;
  }
  if (!data->has_value()) return out;
  const auto* registry = zel::AnyCast<Registry>(*data);
  if (registry == nullptr || *registry == nullptr) {
    zel::Error err = zel::Errorf("parse message from zel message to imap.Map failed. data:%+v ",
                                 std::string(data->type().name()));
    logger_->Error("%v", err);
    return {out, err};
  }
  std::vector<model::Device> devices;
  for (const zel::Any& v : (*registry)->Values()) {
    if (const auto* d = zel::AnyCast<model::Device>(v)) {
      devices.push_back(*d);
    } else {
      logger_->Error("format device item to model.Device error.");
    }
  }
  for (auto& d : internal::ListDevices(std::move(devices), clientTypes, clientTypes_)) out.List.push_back(std::move(d));
  return out;
}

zel::Error DeviceDiscovery::UpdateDeviceInfo(const model::Device& device) {
  std::lock_guard lock(storeMu_);
  auto it = monitors_.find(device.SN);
  if (it == monitors_.end() || it->second->device.IP != device.IP) {
    zel::Error err = zel::Errorf("device %s (%s) is not online", device.SN, device.IP);
    logger_->Info("UpdateDeviceInfo not stored: %v", err);
    return err;
  }
  auto set = DataCenter->SetData(tag::DataCenterMemDataDeviceInfo, device, {device.SN});
  if (!set.ok()) {
    logger_->Info("UpdateDeviceInfo SetData failed: %s", set.error().Text());
    return set.error();
  }
  Push(device);
  return {};
}

// ---------------------------------------------------------------------------
// The search.

zel::Error DeviceDiscovery::ListenDevice() {
  auto adapters = Ethernet->GetNetAdapter();
  if (!adapters.ok()) {
    logger_->Error("getNewIPList GetNetAdapter failed: %s", adapters.error().Text());
    logger_->Error("getNewIPList err =%v", adapters.error());
    return adapters.error();
  }
  std::vector<std::string> now;
  for (const auto& a : *adapters) {
    if (a.Status == "Up") now.push_back(a.IP);
  }
  std::vector<std::string> old, added, removed;
  {
    std::lock_guard lock(listenMu_);
    for (const auto& [ip, l] : listeners_) old.push_back(ip);
  }
  logger_->Info("handleEthernetChange getNewIPList =%v ,getOldIPList =%v", now, old);
  for (const auto& ip : now) {
    if (std::find(old.begin(), old.end(), ip) == old.end() && std::find(added.begin(), added.end(), ip) == added.end())
      added.push_back(ip);
  }
  for (const auto& ip : old) {
    if (std::find(now.begin(), now.end(), ip) == now.end()) removed.push_back(ip);
  }
  if (!added.empty()) {
    logger_->Info("handleEthernetChange addListen newIPList:%#v, oldIPList:%#v, addIPList:%#v, removeIPList:%#v", now,
                  old, added, removed);
    for (const auto& ip : added) StartListener(ip, true);
  }
  if (!removed.empty()) {
    logger_->Info("handleEthernetChange removeIPList newIPList:%#v, oldIPList:%#v, addIPList:%#v, removeIPList:%#v",
                  now, old, added, removed);
    for (const auto& ip : removed) StopListener(ip);
  }
  return {};
}

void DeviceDiscovery::StartListener(const std::string& ip, bool entered) {
  auto l = std::make_shared<Listener>();
  l->ip = ip;
  if (entered) {
    std::lock_guard lock(listenMu_);
    listeners_[ip] = l;
  }
  if (auto err = Exception->Start([this, l] { ListenerTask(l); })) {
    logger_->Error("listener not started: %v", err);
    return;
  }
  logger_->Info("listening ip is %v", ip);
}

void DeviceDiscovery::StopListener(const std::string& ip) {
  std::shared_ptr<Listener> l;
  {
    std::lock_guard lock(listenMu_);
    auto it = listeners_.find(ip);
    if (it != listeners_.end()) {
      l = it->second;
      listeners_.erase(it);
    }
  }
  if (!l) {
    logger_->Info("cannot find ipCancel with ip: %v", ip);
    return;
  }
  logger_->Info("remove listening ip[%v]", ip);
  l->Stop();
}

void DeviceDiscovery::ListenerTask(std::shared_ptr<Listener> l) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (!l->ip.empty() && inet_pton(AF_INET, l->ip.c_str(), &local.sin_addr) != 1) {
    logger_->Error("net resolveUDPAddr failed, err: %s", "address " + l->ip + ": no suitable address");
    return;
  }
  for (int attempt = 1;; ++attempt) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::string why;
    if (fd >= 0) {
      int one = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
      if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0) {
        l->fd = fd;
        break;
      }
      why = std::strerror(errno);
      ::close(fd);
    } else {
      why = std::strerror(errno);
    }
    logger_->Error("listen failed, ip:%v err:%v", l->ip, why);
    if (attempt == 3) {
      logger_->Error("ConnectByIps listen max retry failed, ip:%v err:%v", l->ip, why);
      // Out of the table, so that the next adapter change tries it again.
      std::lock_guard lock(listenMu_);
      auto it = listeners_.find(l->ip);
      if (it != listeners_.end() && it->second == l) listeners_.erase(it);
      return;
    }
    logger_->Error("ip = :%v conn is err =%v ,try %v ========>", l->ip, why, attempt);
    if (l->Sleep(3s)) return;
  }
  sockaddr_in bound{};
  socklen_t blen = sizeof bound;
  ::getsockname(l->fd, reinterpret_cast<sockaddr*>(&bound), &blen);
  const std::string localAddr = AddrText(bound) + ":" + std::to_string(ntohs(bound.sin_port));
  logger_->Info("ListenUDP succeeded ServerAddr:%v", localAddr);
  (void)Exception->Start([this, l] { BroadcasterTask(l); });

  char buf[internal::AnswerReadSize];
  while (!l->stopped && !stopping_) {
    // Short waits, so that a stopped listener closes its socket at once.
    pollfd p{l->fd, POLLIN, 0};
    int r = ::poll(&p, 1, 200);
    if (r <= 0) continue;
    sockaddr_in from{};
    socklen_t flen = sizeof from;
    ssize_t n = ::recvfrom(l->fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &flen);
    if (n < 0) {
      logger_->Error("sHandler failed: %s, localAddr:[%v], remoteAddr:[%v]",
                     zel::Format("conn readFromUDP failed, err: %s", std::strerror(errno)), localAddr, "<nil>");
      continue;
    }
    const std::string sender = AddrText(from);
    logger_->Debug("receive online package: %s <- (%s)", localAddr, sender);
    internal::Intake in = internal::TakeAnswer(std::string_view(buf, static_cast<size_t>(n)), sender);
    if (!in.device) {
      if (in.dropped.level == "error") logger_->Error("%s", in.dropped.text);
      if (in.dropped.level == "debug") logger_->Debug("%s", in.dropped.text);
      continue;
    }
    (void)DeviceAnswered(std::move(*in.device));
  }
  // The broadcaster sees the stop at once; it writes on the socket, so the
  // socket closes after it ended.
  {
    std::unique_lock lock(l->mu);
    l->cv.wait_for(lock, 2s, [&] { return l->broadcasterDone; });
    ::close(l->fd);
    l->fd = -1;
  }
  logger_->Info("listen[%s] quit", l->ip);
}

void DeviceDiscovery::BroadcasterTask(std::shared_ptr<Listener> l) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(internal::BroadcastPort);
  to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  std::string localAddr;
  while (!l->stopped && !stopping_) {
    auto frame = internal::SearchFrame();
    if (frame.ok() &&
        ::sendto(l->fd, frame->data(), frame->size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
      logger_->Error("write from udp failed, err: %s", std::strerror(errno));
    } else {
      logger_->Debug("broadcastDeviceInfo send DeviceDiscoveryCmdCode from localAddr:%v", l->ip);
    }
    if (l->Sleep(1s)) break;
  }
  logger_->Info("broadcastDeviceInfo[%s] quit", l->ip);
  std::lock_guard lock(l->mu);
  l->broadcasterDone = true;
  l->cv.notify_all();
}

zel::Reply DeviceDiscovery::OnEthernetChange(const zel::IMessage&) {
  logger_->Info("handleEthernetChange received data from device");
  if (auto err = ListenDevice()) logger_->Error("handleEthernetChange call ListenDevice err, err =%v", err);
  return zel::NoReply();
}

zel::Reply DeviceDiscovery::OnModeChange(const zel::IMessage&) {
  // The addresses change with the mode: every listener stops, and the search
  // starts again on the addresses the adapters have once they settled.
  {
    std::lock_guard lock(listenMu_);
    for (auto& [ip, l] : listeners_) l->Stop();
    listeners_.clear();
  }
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(100ms);
    auto adapters = Ethernet->GetNetAdapter();
    if (!adapters.ok()) {
      zel::Error err = zel::Errorf("checkIPValueIsNull GetAdapterList err: %s", adapters.error().Text());
      logger_->Error("%v", err);
      return zel::ReplyError(err);
    }
    if (adapters->empty() ||
        std::none_of(adapters->begin(), adapters->end(), [](const auto& a) { return a.IP == "0.0.0.0"; }))
      break;
  }
  logger_->Info("modeChange listen new IP");
  if (auto err = ListenDevice()) return zel::ReplyError(err);
  return zel::NoReply();
}

namespace {
std::shared_ptr<zel::IMessageHandler> New() { return std::make_shared<DeviceDiscovery>(); }
}  // namespace

const zel::ComponentRecord Component{std::string(api::ComponentID), "1.0.0", &New};

}  // namespace corvane::servicehandler::devicediscovery
