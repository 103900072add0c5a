// The runtime's WebSocket server object: upgrade, per-connection loops,
// write queues, liveness and broadcast.
#include <execinfo.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/web/web.h"
#include "platform/web/websocket.h"
#include "zel/component.h"
#include "zel/logger.h"
#include "zel/plugin.h"
#include "zel/websocket_server.h"

namespace zel {
namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::seconds;

// The configuration as the connections use it: defaults applied.
struct Settings {
  WebSocketConfig config;
  Clock::duration readDeadline;
  Clock::duration writeDeadline;
  Clock::duration pingPeriod;
  Clock::duration pingTimeout;  // zero: none
  platform::web::WsMessageType type;
};

std::shared_ptr<const Settings> MakeSettings(WebSocketConfig c) {
  auto s = std::make_shared<Settings>();
  auto secs = [](int64_t v, int64_t def) { return Clock::duration(Seconds(v > 0 ? v : def)); };
  s->readDeadline = secs(c.ReadDeadline, kDefaultReadDeadline);
  s->writeDeadline = secs(c.WriteDeadline, kDefaultWriteDeadline);
  s->pingPeriod =
      c.PingPeriod > 0 ? Clock::duration(Seconds(c.PingPeriod)) : s->readDeadline * 9 / 10;
  s->pingTimeout = c.PingTimeout > 0 ? Clock::duration(Seconds(c.PingTimeout)) : Clock::duration{};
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

class Conn final : public IConn, public std::enable_shared_from_this<Conn> {
 public:
  Conn(std::shared_ptr<platform::web::WsConn> ws, uint64_t id,
       std::shared_ptr<const Settings> settings, Header header, std::string url)
      : ws_(std::move(ws)),
        id_(id),
        s_(std::move(settings)),
        header_(std::move(header)),
        url_(std::move(url)),
        remote_(ws_->RemoteAddr()),
        local_(ws_->LocalAddr()) {}

  Error Write(std::string_view data) override {
    {
      std::lock_guard lock(mu_);
      if (ending_) return kClosedWrite;
      if (out_.size() < kWriteQueueLimit) {
        out_.emplace_back(data);
        cv_.notify_all();
        return {};
      }
    }
    Error full("websocket: write queue full, peer not reading");
    End(full);
    return full;
  }

  void Close() override { End(Error("websocket: close sent")); }
  bool Closed() const override {
    std::lock_guard lock(mu_);
    return ending_;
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

  // Runs the connection on the calling thread until it has ended. The stream
  // is released at the end, so that a connection kept by a callback never
  // outlives the web server's own objects.
  void Serve(Core& core);

 private:
  // Ends the connection with `reason` (the first reason counts); the write
  // loop then closes the stream, which ends the read loop.
  void End(const Error& reason) {
    std::lock_guard lock(mu_);
    if (!ending_) {
      ending_ = true;
      reason_ = reason;
    }
    cv_.notify_all();
  }

  void Seen() { lastSeen_.store(Clock::now().time_since_epoch().count()); }
  Clock::time_point LastSeen() const {
    return Clock::time_point(Clock::duration(lastSeen_.load()));
  }

  void ReadLoop();
  void WriteLoop();
  void HandleLoop();
  // Runs a callback; a throw goes to OnPanic and ends the connection.
  template <class F>
  bool Guard(F&& f);

  std::shared_ptr<platform::web::WsConn> ws_;
  const uint64_t id_;
  std::shared_ptr<const Settings> s_;
  const Header header_;
  const std::string url_;
  const std::string remote_;
  const std::string local_;

  mutable std::mutex mu_;
  std::condition_variable cv_;    // write loop: queue, end
  std::condition_variable inCv_;  // handling and read loops: input queue
  std::deque<std::string> out_;
  std::deque<std::string> in_;
  bool ending_ = false;
  bool inputDone_ = false;
  Error reason_;
  std::atomic<Clock::rep> lastSeen_{0};
  std::atomic<bool> pongPending_{false};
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

  void Add(const std::shared_ptr<Conn>& c) {
    std::lock_guard lock(mu_);
    conns_[c->ID()] = c;
  }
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
  std::atomic<uint64_t> lastID_{0};
  LoggerPtr logger_;
};

LoggerPtr CoreLogger(Core* core) { return core ? core->Logger() : GetDefaultLogger(); }

// The core a connection reports to; set for the time of Serve.
thread_local Core* tlsCore = nullptr;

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
  CoreLogger(tlsCore)->Error("websocket %s: callback panic: %s", RemoteAddr(), value);
  if (s_->config.OnPanic) {
    try {
      s_->config.OnPanic(shared_from_this(), stack, value);
    } catch (...) {
      CoreLogger(tlsCore)->Error("websocket %s: panic callback threw", RemoteAddr());
    }
  }
  End(Error("websocket: closed after a panic: " + value));
  return false;
}

void Conn::Serve(Core& core) {
  tlsCore = &core;
  Seen();
  ws_->SetPongHandler([self = weak_from_this()](std::string_view) {
    if (auto c = self.lock()) {
      c->Seen();
      c->pongPending_ = false;
    }
  });
  if (s_->config.OnConnected) {
    Guard([&] { s_->config.OnConnected(shared_from_this(), header_, url_); });
  }
  std::thread writer([self = shared_from_this(), core = &core] {
    tlsCore = core;
    self->WriteLoop();
  });
  std::thread handler([self = shared_from_this(), core = &core] {
    tlsCore = core;
    self->HandleLoop();
  });
  ReadLoop();
  {
    std::lock_guard lock(mu_);
    inputDone_ = true;
  }
  inCv_.notify_all();
  End(Error("websocket: connection closed"));
  handler.join();
  writer.join();
  ws_->SetPongHandler({});
  ws_.reset();
  Error reason;
  {
    std::lock_guard lock(mu_);
    reason = reason_;
  }
  if (s_->config.OnDisconnected) {
    Guard([&] { s_->config.OnDisconnected(shared_from_this(), reason); });
  }
  // Counted until its disconnect callback is done, so that CloseAll waits
  // for that too.
  core.Remove(id_);
  tlsCore = nullptr;
}

void Conn::ReadLoop() {
  int unknown = 0;
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (ending_) return;
    }
    auto msg = ws_->Read();
    if (!msg.ok()) {
      // A stream that the platform has closed cannot be read again, whatever
      // its error says; a few unknown errors in a row end it as well.
      if (IsClosedConnError(msg.error()) || ws_->Closed() || ++unknown > 8) {
        End(msg.error());
        return;
      }
      CoreLogger(tlsCore)->Error("unknown: %v", msg.error().Text());
      continue;
    }
    unknown = 0;
    Seen();
    std::unique_lock lock(mu_);
    inCv_.wait(lock, [&] { return ending_ || in_.size() < kHandleQueueLimit; });
    if (ending_) return;
    in_.push_back(std::move(msg->data));
    inCv_.notify_all();
  }
}

void Conn::HandleLoop() {
  for (;;) {
    std::string data;
    {
      std::unique_lock lock(mu_);
      inCv_.wait(lock, [&] { return !in_.empty() || inputDone_; });
      if (in_.empty()) return;
      data = std::move(in_.front());
      in_.pop_front();
    }
    inCv_.notify_all();
    if (!s_->config.OnMessage) continue;
    Error err;
    if (!Guard([&] { err = s_->config.OnMessage(shared_from_this(), data); })) return;
    if (err) CoreLogger(tlsCore)->Debug("websocket %s: message: %v", RemoteAddr(), err.Text());
  }
}

void Conn::WriteLoop() {
  auto nextPing = Clock::now() + s_->pingPeriod;
  Clock::time_point pingSent{};
  for (;;) {
    std::string msg;
    bool have = false;
    {
      std::unique_lock lock(mu_);
      auto wake = std::min(nextPing, LastSeen() + s_->readDeadline);
      if (pongPending_ && s_->pingTimeout.count() > 0)
        wake = std::min(wake, pingSent + s_->pingTimeout);
      cv_.wait_until(lock, wake, [&] { return ending_ || !out_.empty(); });
      if (ending_) break;
      if (!out_.empty()) {
        msg = std::move(out_.front());
        out_.pop_front();
        have = true;
      }
    }
    const auto now = Clock::now();
    Error timeout;
    if (now - LastSeen() >= s_->readDeadline) timeout = Error("i/o timeout");
    if (pongPending_ && s_->pingTimeout.count() > 0 && now - pingSent >= s_->pingTimeout) {
      timeout = Error("i/o timeout");
    }
    if (timeout) {
      End(timeout);
      break;
    }
    if (have) {
      ws_->SetWriteDeadline(Clock::now() + s_->writeDeadline);
      if (Error err = ws_->Write(s_->type, msg)) {
        End(err);
        break;
      }
      continue;
    }
    if (now >= nextPing) {
      ws_->SetWriteDeadline(Clock::now() + s_->writeDeadline);
      if (!pongPending_) pingSent = now;
      pongPending_ = true;
      if (Error err = ws_->Ping()) {
        End(err);
        break;
      }
      nextPing = now + s_->pingPeriod;
    }
  }
  {
    std::lock_guard lock(mu_);
    out_.clear();
  }
  if (!ws_->Closed()) {
    ws_->SetWriteDeadline(Clock::now() + std::min<Clock::duration>(s_->writeDeadline, Seconds(3)));
    (void)ws_->Close(platform::web::kWsCloseNormal);
  }
  // Wake a read loop waiting for room in the input queue.
  inCv_.notify_all();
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
    platform::web::WsOptions opts;
    opts.handshakeTimeout =
        Seconds(c.HandshakeTimeout > 0 ? c.HandshakeTimeout : kDefaultHandshakeTimeout);
    opts.readLimit = c.ReadLimit > 0 ? c.ReadLimit : kDefaultReadLimit;
    opts.writeBufferSize = c.WriteBufferSize > 0 ? static_cast<size_t>(c.WriteBufferSize) : 0;
    Header header(ctx.RequestHeaders().begin(), ctx.RequestHeaders().end());
    std::string url(ctx.OriginalURL());
    std::weak_ptr<Core> weak = core_;
    return ctx.UpgradeWebSocket(
        [weak, s, header = std::move(header),
         url = std::move(url)](std::shared_ptr<platform::web::WsConn> ws) {
          auto core = weak.lock();
          if (!core) {
            (void)ws->Close(platform::web::kWsCloseGoingAway);
            return;
          }
          auto conn = std::make_shared<Conn>(std::move(ws), core->NextID(), s, header, url);
          core->Add(conn);
          conn->Serve(*core);
        },
        opts);
  }

  Error Broadcast(std::string_view data) override {
    Error first;
    for (const auto& c : core_->Snapshot()) {
      if (c->Closed()) continue;  // going away; its disconnect is under way
      Error err = c->Write(data);
      if (err && !first) first = err;
    }
    return first;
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
