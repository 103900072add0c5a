// The runtime's WebSocket server object: upgrade, the callbacks of each
// connection, broadcast and closing; the connections themselves (write
// queues, liveness, graceful close) are the platform's asynchronous ones.
#include <execinfo.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <unordered_map>

#include "platform/web/web.h"
#include "platform/web/websocket.h"
#include "zel/component.h"
#include "zel/logger.h"
#include "zel/plugin.h"
#include "zel/websocket_server.h"

namespace zel {
namespace {

using Seconds = std::chrono::seconds;

// The configuration as the connections use it: defaults applied.
struct Settings {
  WebSocketConfig config;
  platform::web::WsOptions options;
  platform::web::WsMessageType type;
};

std::shared_ptr<const Settings> MakeSettings(WebSocketConfig c) {
  using std::chrono::milliseconds;
  auto s = std::make_shared<Settings>();
  auto secs = [](int64_t v, int64_t def) { return milliseconds(Seconds(v > 0 ? v : def)); };
  auto& o = s->options;
  o.handshakeTimeout = secs(c.HandshakeTimeout, kDefaultHandshakeTimeout);
  o.readLimit = c.ReadLimit > 0 ? c.ReadLimit : kDefaultReadLimit;
  o.writeBufferSize = c.WriteBufferSize > 0 ? static_cast<size_t>(c.WriteBufferSize) : 0;
  o.readDeadline = secs(c.ReadDeadline, kDefaultReadDeadline);
  o.writeDeadline = secs(c.WriteDeadline, kDefaultWriteDeadline);
  o.pingPeriod = c.PingPeriod > 0 ? milliseconds(Seconds(c.PingPeriod)) : o.readDeadline * 9 / 10;
  o.pingTimeout = c.PingTimeout > 0 ? milliseconds(Seconds(c.PingTimeout)) : milliseconds(0);
  o.writeQueueLimit = kWriteQueueLimit;
  o.readAhead = kHandleQueueLimit;
  s->type = c.MessageType == TextMessage ? platform::web::WsMessageType::kText
                                         : platform::web::WsMessageType::kBinary;
  s->config = std::move(c);
  return s;
}

// The stack of the calling thread, one frame a line.
std::string StackText() {
  void* frames[64];
  const int n = backtrace(frames, 64);
  std::string out;
  if (char** names = backtrace_symbols(frames, n)) {
    for (int i = 0; i < n; ++i) {
      out += names[i];
      out += '\n';
    }
    free(names);
  }
  return out;
}

const Error kClosedWrite("websocket: use of closed network connection");

class Core;

// One connection as the callbacks and pushers see it, over the platform's
// asynchronous connection. The callbacks run on that connection's callback
// strand: OnConnected, then every message, then OnDisconnected.
class Conn final : public IConn, public std::enable_shared_from_this<Conn> {
 public:
  Conn(std::shared_ptr<platform::web::WsConn> ws, uint64_t id,
       std::shared_ptr<const Settings> settings, std::weak_ptr<Core> core, Header header,
       std::string url)
      : ws_(std::move(ws)),
        id_(id),
        s_(std::move(settings)),
        core_(std::move(core)),
        header_(std::move(header)),
        url_(std::move(url)),
        remote_(ws_->RemoteAddr()),
        local_(ws_->LocalAddr()) {}

  Error Write(std::string_view data) override {
    return Write(std::make_shared<const std::string>(data));
  }
  Error Write(const SharedBytes& data) override {
    // Under the lock rather than with a copy of the pointer: a broadcast
    // comes here for every connection.
    std::lock_guard lock(mu_);
    if (!ws_) return kClosedWrite;
    return ws_->Send(data, s_->type);
  }

  void Close() override {
    if (auto ws = Stream()) {
      ws->Close(platform::web::kWsCloseNormal, {}, std::chrono::milliseconds(kCloseDrainMillis));
    }
  }
  bool Closed() const override {
    auto ws = Stream();
    return !ws || ws->Closed();
  }
  std::string RemoteAddr() const override { return remote_; }
  std::string LocalAddr() const override { return local_; }
  const std::string& RequestURL() const override { return url_; }
  std::string RequestHeader(std::string_view name) const override {
    for (const auto& [k, v] : header_) {
      if (k.size() == name.size() &&
          std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
          })) {
        return v;
      }
    }
    return {};
  }
  uint64_t ID() const override { return id_; }

  // On the callback strand, from the platform's onOpen: the connect
  // callback, then reading begins.
  void Open();

 private:
  std::shared_ptr<platform::web::WsConn> Stream() const {
    std::lock_guard lock(mu_);
    return ws_;
  }

  void OnMessage(platform::web::WsMessage msg);
  void OnClosed(const std::string& reason);
  LoggerPtr Logger() const;
  // Runs a callback; a throw goes to OnPanic and ends the connection.
  template <class F>
  bool Guard(F&& f);

  // Released when the connection has ended, so that a connection kept by a
  // callback never outlives the web server's own objects.
  mutable std::mutex mu_;
  std::shared_ptr<platform::web::WsConn> ws_;
  const uint64_t id_;
  std::shared_ptr<const Settings> s_;
  std::weak_ptr<Core> core_;
  const Header header_;
  const std::string url_;
  const std::string remote_;
  const std::string local_;
  bool panicked_ = false;  // callback strand
};

class Core : public std::enable_shared_from_this<Core> {
 public:
  Core() : settings_(MakeSettings({})) {}

  std::shared_ptr<const Settings> Current() const {
    std::lock_guard lock(mu_);
    return settings_;
  }
  void Set(std::shared_ptr<const Settings> s) {
    std::lock_guard lock(mu_);
    settings_ = std::move(s);
  }

  // `ws` joins the broadcasts with the message type of its settings.
  void Add(const std::shared_ptr<Conn>& c, const std::shared_ptr<platform::web::WsConn>& ws,
           platform::web::WsMessageType type) {
    {
      std::lock_guard lock(mu_);
      conns_[c->ID()] = c;
    }
    all_.Add(ws, type);
  }
  // Before its disconnect callback: broadcasts pass it by from here on.
  void Leave(const platform::web::WsConn* ws) { all_.Remove(ws); }
  // Every open connection gets `data`; the order with each one's other
  // messages is kept.
  void Broadcast(const platform::web::WsPayload& data) { all_.Send(data); }
  void Remove(uint64_t id) {
    std::lock_guard lock(mu_);
    conns_.erase(id);
    if (conns_.empty()) idle_.notify_all();
  }
  std::vector<std::shared_ptr<Conn>> Snapshot() const {
    std::lock_guard lock(mu_);
    std::vector<std::shared_ptr<Conn>> out;
    out.reserve(conns_.size());
    for (const auto& [id, c] : conns_) out.push_back(c);
    return out;
  }
  size_t Count() const {
    std::lock_guard lock(mu_);
    return conns_.size();
  }
  bool WaitIdle(std::chrono::milliseconds wait) {
    std::unique_lock lock(mu_);
    return idle_.wait_for(lock, wait, [&] { return conns_.empty(); });
  }

  uint64_t NextID() { return ++lastID_; }
  LoggerPtr Logger() const {
    std::lock_guard lock(mu_);
    return logger_ ? logger_ : GetDefaultLogger();
  }
  void SetLogger(LoggerPtr l) {
    std::lock_guard lock(mu_);
    logger_ = std::move(l);
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable idle_;
  std::shared_ptr<const Settings> settings_;
  std::unordered_map<uint64_t, std::shared_ptr<Conn>> conns_;
  platform::web::WsFanout all_;  // the same connections, for broadcasts
  std::atomic<uint64_t> lastID_{0};
  LoggerPtr logger_;
};

LoggerPtr Conn::Logger() const {
  auto core = core_.lock();
  return core ? core->Logger() : GetDefaultLogger();
}

template <class F>
bool Conn::Guard(F&& f) {
  std::string value;
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    value = e.what();
  } catch (...) {
    value = "unknown exception";
  }
  const std::string stack = StackText();
  Logger()->Error("websocket %s: callback panic: %s", RemoteAddr(), value);
  if (s_->config.OnPanic) {
    try {
      s_->config.OnPanic(shared_from_this(), stack, value);
    } catch (...) {
      Logger()->Error("websocket %s: panic callback threw", RemoteAddr());
    }
  }
  panicked_ = true;
  if (auto ws = Stream()) ws->Fail("websocket: closed after a panic: " + value);
  return false;
}

void Conn::Open() {
  if (s_->config.OnConnected) {
    Guard([&] { s_->config.OnConnected(shared_from_this(), header_, url_); });
  }
  auto ws = Stream();
  if (!ws) return;
  // The handlers hold the connection until the last of them has run.
  ws->Start({
      .onMessage = [self = shared_from_this()](platform::web::WsMessage msg) {
        self->OnMessage(std::move(msg));
      },
      .onClose = [self = shared_from_this()](const std::string& reason) { self->OnClosed(reason); },
  });
}

void Conn::OnMessage(platform::web::WsMessage msg) {
  // Nothing more is handled on a connection whose callback has panicked.
  if (panicked_ || !s_->config.OnMessage) return;
  Error err;
  if (!Guard([&] { err = s_->config.OnMessage(shared_from_this(), msg.data); })) return;
  if (err) Logger()->Debug("websocket %s: message: %v", RemoteAddr(), err.Text());
}

void Conn::OnClosed(const std::string& reason) {
  std::shared_ptr<platform::web::WsConn> ws;
  {
    std::lock_guard lock(mu_);
    ws = std::move(ws_);
  }
  auto core = core_.lock();
  if (core && ws) core->Leave(ws.get());
  if (s_->config.OnDisconnected) {
    Guard([&] { s_->config.OnDisconnected(shared_from_this(), Error(reason)); });
  }
  // Counted until its disconnect callback is done, so that CloseAll waits
  // for that too.
  if (core) core->Remove(id_);
}

class WebSocketServer final : public Component, public WebSocket {
 public:
  WebSocketServer() : core_(std::make_shared<Core>()) {}
  ~WebSocketServer() override { CloseAll(3000); }

  Error Initializer(WebSocketConfig config) override {
    if (config.MessageType != 0 && config.MessageType != TextMessage &&
        config.MessageType != BinaryMessage) {
      return Errorf("websocket: unsupported message type %d", config.MessageType);
    }
    core_->Set(MakeSettings(std::move(config)));
    return {};
  }

  Error UpgradeFiber(platform::web::Ctx& ctx) override {
    auto s = core_->Current();
    const auto& c = s->config;
    if (!OriginAllowed(ctx.Get("Origin"), c.AllowOrigins)) {
      ctx.Status(403);
      core_->Logger()->Warn("websocket %s: origin %s refused", ctx.RemoteAddr(), ctx.Get("Origin"));
      return Error("websocket: request origin not allowed by Upgrader.CheckOrigin");
    }
    if (c.LinksLimit > 0 && core_->Count() >= static_cast<size_t>(c.LinksLimit)) {
      ctx.Status(503);
      return Error("websocket: too many connections");
    }
    Header header(ctx.RequestHeaders().begin(), ctx.RequestHeaders().end());
    std::string url(ctx.OriginalURL());
    std::weak_ptr<Core> weak = core_;
    return ctx.UpgradeWebSocket(
        [weak, s, header = std::move(header),
         url = std::move(url)](std::shared_ptr<platform::web::WsConn> ws) {
          auto core = weak.lock();
          if (!core) {
            ws->Close(platform::web::kWsCloseGoingAway, {}, std::chrono::milliseconds(0));
            return;
          }
          auto conn = std::make_shared<Conn>(ws, core->NextID(), s, weak, header, url);
          core->Add(conn, ws, s->type);
          conn->Open();
        },
        s->options);
  }

  Error Broadcast(std::string_view data) override {
    // A connection that cannot take it is closing already or is closed by
    // the queue limit: neither is a failure of the broadcast.
    core_->Broadcast(std::make_shared<const std::string>(data));
    return {};
  }

  size_t Connections() const override { return core_->Count(); }

  void CloseAll(int64_t wait_ms) override {
    for (const auto& c : core_->Snapshot()) c->Close();
    if (!core_->WaitIdle(std::chrono::milliseconds(wait_ms))) {
      core_->Logger()->Warn("websocket: %d connections still closing", core_->Count());
    }
  }

 protected:
  Error OnReady() override {
    auto logger = GetLogger(kWebSocketComponentID, ObjName());
    if (logger.ok()) core_->SetLogger(*logger);
    return {};
  }
  Error OnStop() override {
    CloseAll(3000);
    return {};
  }
  Error OnShutdown() override {
    CloseAll(3000);
    return {};
  }

 private:
  std::shared_ptr<Core> core_;
};

std::shared_ptr<IMessageHandler> NewObject() { return std::make_shared<WebSocketServer>(); }

}  // namespace

std::shared_ptr<WebSocket> NewWebSocketServer() { return std::make_shared<WebSocketServer>(); }

void RegisterWebSocketPlugin() {
  (void)RegisterPlugin({.ID = "zelcbb/websocket",
                        .version = "1.0.0",
                        .components = {{std::string(kWebSocketComponentID), "1.0.0", &NewObject}}});
}

}  // namespace zel
