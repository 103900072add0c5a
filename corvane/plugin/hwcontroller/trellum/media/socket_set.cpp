#include "corvane/plugin/hwcontroller/trellum/media/socket_set.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>

#include "corvane/common/protocol/model/console.h"
#include "corvane/common/protocol/quorin/frame.h"
#include "corvane/common/util/sliceutil/sliceutil.h"
#include "zel/format.h"

namespace corvane::hwcontroller::trellum::media {

namespace model = protocol::model;
namespace quorin = protocol::quorin;

namespace {

constexpr std::size_t kMaxDatagram = 2048;
// Pause after a failed read so that a socket in a lasting error state does
// not spin.
constexpr std::chrono::milliseconds kReadErrorPause{100};

std::string ErrnoText(int err) { return std::strerror(err); }

// "ip:port" of an IPv4 socket address.
std::string AddrText(const sockaddr_in& a) {
  char ip[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
  return zel::Format("%s:%d", ip, ntohs(a.sin_port));
}

// Resolves "ip:port"; an empty ip gives every local address.
zel::Result<sockaddr_in> Resolve(const std::string& ip, int64_t port) {
  if (port < 0 || port > 0xFFFF) return zel::Errorf("address %s:%d: invalid port", ip, port);
  sockaddr_in out{};
  out.sin_family = AF_INET;
  out.sin_port = htons(static_cast<uint16_t>(port));
  if (ip.empty()) {
    out.sin_addr.s_addr = htonl(INADDR_ANY);
    return out;
  }
  if (inet_pton(AF_INET, ip.c_str(), &out.sin_addr) == 1) return out;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  if (int rc = getaddrinfo(ip.c_str(), nullptr, &hints, &res); rc != 0 || res == nullptr) {
    return zel::Errorf("lookup %s: %s", ip, gai_strerror(rc));
  }
  out.sin_addr = reinterpret_cast<const sockaddr_in*>(res->ai_addr)->sin_addr;
  freeaddrinfo(res);
  return out;
}

// One open socket and the signal that ends its probe and read tasks. The
// descriptor is closed when the last holder lets go, so no task ever uses a
// number the system has handed out again.
struct Conn {
  int fd = -1;
  int wake = -1;  // eventfd, readable once cancelled
  std::string ip;
  std::string local;  // "ip:port" as bound
  std::atomic<bool> cancelled{false};
  std::mutex mu;
  std::condition_variable cv;

  ~Conn() {
    if (fd >= 0) ::close(fd);
    if (wake >= 0) ::close(wake);
  }
  void Cancel() {
    {
      std::lock_guard lock(mu);
      cancelled = true;
    }
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof one);
    cv.notify_all();
  }
  // Waits up to `d`; true when cancelled.
  bool WaitCancelled(std::chrono::milliseconds d) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, d, [this] { return cancelled.load(); });
  }
};

zel::Result<std::shared_ptr<Conn>> Listen(const std::string& ip, const sockaddr_in& addr) {
  auto conn = std::make_shared<Conn>();
  conn->ip = ip;
  conn->fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (conn->fd < 0)
    return zel::Errorf("listen udp %s: socket: %s", AddrText(addr), ErrnoText(errno));
  int on = 1;
  ::setsockopt(conn->fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  if (::bind(conn->fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return zel::Errorf("listen udp %s: bind: %s", AddrText(addr), ErrnoText(errno));
  }
  conn->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (conn->wake < 0)
    return zel::Errorf("listen udp %s: eventfd: %s", AddrText(addr), ErrnoText(errno));
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  ::getsockname(conn->fd, reinterpret_cast<sockaddr*>(&bound), &len);
  conn->local = AddrText(bound);
  return conn;
}

}  // namespace

std::optional<std::vector<std::string>> AdapterIPs(const zel::Any& data) {
  auto ips = [](const auto& adapters) {
    std::vector<std::string> out;
    for (const model::NetAdapter& a : adapters) out.push_back(a.IP);
    return out;
  };
  if (const auto* v = zel::AnyCast<std::vector<model::NetAdapter>>(data)) return ips(*v);
  if (const auto* l = zel::AnyCast<zel::List<model::NetAdapter>>(data)) return ips(*l);
  return std::nullopt;
}

struct MediaSocketSet::State {
  SocketSetConfig config;
  SocketSetDeps deps;
  zel::LoggerPtr logger;

  // Guards everything below but the queue.
  mutable std::mutex lock;
  std::condition_variable listenWake;  // wakes listen tasks pausing between tries
  std::map<std::string, std::shared_ptr<Conn>> receiveConnections;
  // Addresses whose listen task is still trying, with the token of that task:
  // a removed or replaced token tells the task to give up.
  std::map<std::string, uint64_t> pending;
  uint64_t nextToken = 0;
  std::vector<std::string> ipList;
  bool started = false;
  bool closed = false;

  std::mutex qmu;
  std::condition_variable qNotEmpty, qNotFull;
  std::deque<model::QuorinResponse> queue;
  bool queueClosed = false;

  zel::ILogger& Log() { return logger ? *logger : zel::DefaultLogger(); }

  zel::Error StartTask(std::function<void()> task) {
    if (deps.exception == nullptr) return zel::Error("no exception manager");
    return deps.exception->StartTask(std::move(task));
  }

  bool StillWanted(const std::string& ip, uint64_t token) {
    auto it = pending.find(ip);
    return !closed && it != pending.end() && it->second == token;
  }

  // Puts a packet on the queue, waiting for room; false once closed.
  bool Push(model::QuorinResponse r, Conn& conn) {
    std::unique_lock lock(qmu);
    while (queue.size() >= config.queueCapacity && !queueClosed && !conn.cancelled) {
      qNotFull.wait_for(lock, std::chrono::milliseconds(100));
    }
    if (queueClosed || conn.cancelled) return false;
    queue.push_back(std::move(r));
    qNotEmpty.notify_one();
    return true;
  }
};

namespace {

void ListenTask(const std::shared_ptr<MediaSocketSet::State>& s, const std::string& ip,
                uint64_t token);

}  // namespace

MediaSocketSet::MediaSocketSet(SocketSetConfig config, SocketSetDeps deps)
    : state_(std::make_shared<State>()) {
  state_->config = std::move(config);
  state_->logger = deps.logger;
  state_->deps = std::move(deps);
  if (state_->config.queueCapacity == 0) state_->config.queueCapacity = 1;
}

MediaSocketSet::~MediaSocketSet() { Close(); }

zel::Error MediaSocketSet::Start() {
  auto s = state_;
  {
    std::lock_guard lock(s->lock);
    if (s->started || s->closed) return {};
    s->started = true;
  }
  return s->StartTask([s] {
    for (;;) {
      model::QuorinResponse r;
      {
        std::unique_lock lock(s->qmu);
        s->qNotEmpty.wait(lock, [&] { return !s->queue.empty() || s->queueClosed; });
        if (s->queue.empty()) return;  // closed and drained
        r = std::move(s->queue.front());
        s->queue.pop_front();
        s->qNotFull.notify_one();
      }
      if (r.Data.Data.empty()) continue;
      uint32_t code = r.Data.Data.front().Tag;
      if (code == api::TagOnline) code = api::EventOnline;
      if (s->deps.events == nullptr) continue;
      auto event = s->deps.events->AllocEvent(code, std::move(r), std::string(EventSource));
      if (zel::Error err = s->deps.events->PostEvent(event)) {
        s->Log().Error("post %d failed, err:%v", code, err);
      }
    }
  });
}

void MediaSocketSet::ConnectByIps(const std::vector<std::string>& ips) {
  auto s = state_;
  for (const std::string& ip : ips) {
    uint64_t token = 0;
    {
      std::lock_guard lock(s->lock);
      if (s->closed) return;
      token = ++s->nextToken;
      s->pending[ip] = token;
    }
    if (zel::Error err = s->StartTask([s, ip, token] { ListenTask(s, ip, token); })) {
      s->Log().Error("ListenUDP failed, ip:%v err:%v", ip, err);
      std::lock_guard lock(s->lock);
      if (s->StillWanted(ip, token)) s->pending.erase(ip);
    }
  }
}

void MediaSocketSet::DisConnectByIps(const std::vector<std::string>& ips) {
  std::vector<std::shared_ptr<Conn>> cancelled;
  {
    std::lock_guard lock(state_->lock);
    for (const std::string& ip : ips) {
      state_->pending.erase(ip);
      auto it = state_->receiveConnections.find(ip);
      if (it == state_->receiveConnections.end()) continue;
      cancelled.push_back(it->second);
      state_->receiveConnections.erase(it);
    }
  }
  state_->listenWake.notify_all();
  for (auto& c : cancelled) c->Cancel();
}

void MediaSocketSet::UpdateAddresses(const std::vector<std::string>& adapterIps) {
  // An adapter without an address gives "", whose socket (on every local
  // address) would race the per-address sockets for the same port: it is
  // used only while no adapter has an address of its own.
  std::vector<std::string> ips;
  for (const auto& ip : adapterIps) {
    if (!ip.empty()) ips.push_back(ip);
  }
  if (ips.empty()) ips = adapterIps;
  std::vector<std::string> added, removed;
  {
    std::lock_guard lock(state_->lock);
    added = util::sliceutil::FindDifferenceSet(ips, state_->ipList);
    removed = util::sliceutil::FindDifferenceSet(state_->ipList, ips);
    state_->ipList = ips;
  }
  ConnectByIps(added);
  DisConnectByIps(removed);
}

zel::Error MediaSocketSet::SendQuorinMessage(const model::TLVFrame& frame,
                                             const model::Extra& extra) {
  State& s = *state_;
  auto bytes = quorin::EncodeUDPFrame(frame);
  if (!bytes) {
    s.Log().Error("SendQuorinMessage encode failed: %v", bytes.error());
    return bytes.error();
  }
  auto dest = Resolve(extra.IP, extra.Port);
  bool sent = false;
  if (!dest) {
    s.Log().Error("SendQuorinMessage WriteToUDP failed: %v", dest.error());
  } else {
    std::lock_guard lock(s.lock);
    for (const auto& [ip, conn] : s.receiveConnections) {
      ssize_t n = ::sendto(conn->fd, bytes->data(), bytes->size(), 0,
                           reinterpret_cast<const sockaddr*>(&*dest), sizeof *dest);
      if (n < 0) {
        s.Log().Error(
            "SendQuorinMessage WriteToUDP failed: %v",
            zel::Format("write udp %s->%s: %s", conn->local, AddrText(*dest), ErrnoText(errno)));
        continue;
      }
      sent = true;
    }
  }
  if (sent) return {};
  s.Log().Error("quorin send message failed");
  return zel::Error("quorin send message failed");
}

void MediaSocketSet::Close() {
  std::vector<std::shared_ptr<Conn>> conns;
  {
    std::lock_guard lock(state_->lock);
    state_->closed = true;
    state_->pending.clear();
    for (auto& [ip, c] : state_->receiveConnections) conns.push_back(c);
    state_->receiveConnections.clear();
  }
  state_->listenWake.notify_all();
  for (auto& c : conns) c->Cancel();
  {
    std::lock_guard lock(state_->qmu);
    state_->queueClosed = true;
  }
  state_->qNotEmpty.notify_all();
  state_->qNotFull.notify_all();
}

std::optional<uint16_t> MediaSocketSet::LocalPort(const std::string& ip) const {
  std::lock_guard lock(state_->lock);
  auto it = state_->receiveConnections.find(ip);
  if (it == state_->receiveConnections.end()) return std::nullopt;
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(it->second->fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return std::nullopt;
  return ntohs(a.sin_port);
}

std::vector<std::string> MediaSocketSet::OpenAddresses() const {
  std::lock_guard lock(state_->lock);
  std::vector<std::string> out;
  for (const auto& [ip, c] : state_->receiveConnections) out.push_back(ip);
  return out;
}

namespace {

void ProbeTask(const std::shared_ptr<MediaSocketSet::State>& s, const std::shared_ptr<Conn>& c) {
  std::vector<std::pair<sockaddr_in, std::string>> dests;
  for (int64_t port : s->config.boardCastPorts) {
    auto d = Resolve(s->config.broadcastIP, port);
    if (!d) {
      s->Log().Error("WriteTo err ,err =%v ,local =%v ,Remote =%v", d.error(), c->local,
                     zel::Format("%s:%d", s->config.broadcastIP, port));
      continue;
    }
    dests.emplace_back(*d, AddrText(*d));
  }
  model::TLVFrame probe;
  probe.Data = quorin::MakeRequestContents(
      {.Tag = api::TagProbe, .Length = 64, .Value = zel::Bytes(std::vector<uint8_t>(64, 0))});
  auto bytes = quorin::EncodeUDPFrame(probe);
  while (!c->WaitCancelled(s->config.probeInterval)) {
    if (!bytes) continue;
    for (const auto& [addr, text] : dests) {
      if (::sendto(c->fd, bytes->data(), bytes->size(), 0, reinterpret_cast<const sockaddr*>(&addr),
                   sizeof addr) < 0) {
        s->Log().Error("WriteTo err ,err =%v ,local =%v ,Remote =%v",
                       zel::Format("write udp %s->%s: %s", c->local, text, ErrnoText(errno)),
                       c->local, text);
      }
    }
  }
  s->Log().Info("localAddr =%v is change ,Broadcast exit ", c->local);
}

void ReadTask(const std::shared_ptr<MediaSocketSet::State>& s, const std::shared_ptr<Conn>& c) {
  std::vector<uint8_t> buf(kMaxDatagram);
  for (;;) {
    if (c->cancelled) {
      s->Log().Info("localAddr =%v is change ,ReadMessage exit ", c->local);
      return;
    }
    pollfd fds[2] = {{c->fd, POLLIN, 0}, {c->wake, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      s->Log().Error("Read Quorin Message,udp conn is err %v", ErrnoText(errno));
      c->WaitCancelled(kReadErrorPause);
      continue;
    }
    if ((fds[1].revents & POLLIN) != 0 || (fds[0].revents & POLLIN) == 0) continue;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n =
        ::recvfrom(c->fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) {
      if (errno == EINTR) continue;
      s->Log().Error("Read Quorin Message,udp conn is err %v",
                     zel::Format("read udp %s: %s", c->local, ErrnoText(errno)));
      c->WaitCancelled(kReadErrorPause);
      continue;
    }
    std::vector<uint8_t> raw(buf.begin(), buf.begin() + n);
    model::QuorinResponse r;
    if (!quorin::DecodeUDPFrame(raw, r.Data)) {
      s->Log().Error("decode frame happen err\uFF0C raw is %v", raw);
      continue;
    }
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
    r.Addr.IP = ip;
    r.Addr.Port = ntohs(from.sin_port);
    s->Push(std::move(r), *c);
  }
}

void ListenTask(const std::shared_ptr<MediaSocketSet::State>& s, const std::string& ip,
                uint64_t token) {
  const int64_t port = s->config.quorinPort;
  s->Log().Info("Begin ListenUDP ip:%v, port:%v", ip, port);
  std::shared_ptr<Conn> conn;
  for (int attempt = 1; attempt <= MaxRetryDailTimes; ++attempt) {
    zel::Error err;
    auto addr = Resolve(ip, port);
    if (!addr) {
      err = addr.error();
    } else {
      auto c = Listen(ip, *addr);
      if (c) {
        conn = *c;
        break;
      }
      err = c.error();
    }
    s->Log().Error("ListenUDP failed, ip:%v err:%v", ip, err);
    if (attempt == MaxRetryDailTimes) {
      s->Log().Error("ConnectByIps ListenUDP max retry failed, ip:%v err:%v", ip, err);
      std::lock_guard lock(s->lock);
      if (s->StillWanted(ip, token)) s->pending.erase(ip);
      return;
    }
    s->Log().Error("ip = :%v conn is err =%v ,try %v ========>", ip, err, attempt);
    std::unique_lock lock(s->lock);
    s->listenWake.wait_for(lock, s->config.listenRetryPause,
                           [&] { return !s->StillWanted(ip, token); });
    if (!s->StillWanted(ip, token)) return;  // address removed meanwhile
  }
  s->Log().Info("ListenUDP succeeded ip:%v, port:%v", ip, port);
  std::shared_ptr<Conn> replaced;
  {
    std::lock_guard lock(s->lock);
    if (!s->StillWanted(ip, token)) return;  // removed while listening: keep nothing open
    s->pending.erase(ip);
    auto& slot = s->receiveConnections[ip];
    replaced = std::move(slot);
    slot = conn;
  }
  if (replaced) replaced->Cancel();
  if (zel::Error err = s->StartTask([s, conn] { ProbeTask(s, conn); })) {
    s->Log().Error("ListenUDP failed, ip:%v err:%v", ip, err);
  }
  if (zel::Error err = s->StartTask([s, conn] { ReadTask(s, conn); })) {
    s->Log().Error("ListenUDP failed, ip:%v err:%v", ip, err);
  }
}

}  // namespace

}  // namespace corvane::hwcontroller::trellum::media
