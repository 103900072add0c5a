// A server WebSocket connection as a chain of asynchronous operations on
// Beast's stream, over an AnyStream so that plain and TLS connections share
// one compiled WebSocket stream.
//
// Two strands per connection on the same I/O context: the I/O strand (the
// stream's own executor) runs the read chain, the write chain and the
// timers; the callback strand runs onOpen, onMessage and onClose one at a
// time. Everything marked "I/O strand" below is touched only there; the write
// queue and the closing state are shared with the context's other tasks under
// `mu_`.
//
// What is sent reaches a connection through the outbox of its I/O context:
// Send, a fan-out's Send and a graceful Close append to it, and one task of
// that context at a time hands every entry, in the order they came, to the
// connections' queues and starts their writes. A sender (a broadcast to
// thousands) thus touches no connection and wakes each I/O thread once, the
// contexts fan out in parallel, each connection's state stays with the
// threads of its context, and every connection still gets its messages and
// its close in the order they were asked for.

#include <boost/asio/execution/context.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/recycling_allocator.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "runners.h"
#include "ws.h"
#include "ws_transport.h"

namespace platform::web::detail {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kClosedText = "websocket: use of closed network connection";
const char* const kQueueFullText = "websocket: write queue full, peer not reading";
const char* const kTimeoutText = "i/o timeout";
constexpr size_t kDefaultReadAhead = 64;
// How long a close frame may take to go out when the connection fails.
constexpr std::chrono::seconds kFailCloseBound{3};

class WsConnImpl;
struct FanoutLane;

// The I/O context below an executor (a strand's inner executor).
net::any_io_executor ContextExecutor(const net::any_io_executor& io) {
  using IoExecutor = net::io_context::executor_type;
  if (const auto* s = io.target<net::strand<IoExecutor>>()) return s->get_inner_executor();
  return io;
}

// One entry of an outbox: a message for one connection, a message for every
// member of a fan-out on this context, or a connection's graceful close.
struct OutItem {
  std::shared_ptr<WsConnImpl> conn;  // null for a fan-out's message
  std::shared_ptr<FanoutLane> lane;  // the fan-out's members here
  WsPayload data;                    // null: `conn`'s close
  WsMessageType type = WsMessageType::kBinary;
};

// The entries for the connections of one I/O context, delivered in order by
// one task on that context at a time.
class Outbox : public std::enable_shared_from_this<Outbox> {
 public:
  explicit Outbox(net::any_io_executor context) : context_(std::move(context)) {}

  // The outbox of the I/O context below `io`, shared by its connections.
  static std::shared_ptr<Outbox> For(const net::any_io_executor& io);

  // Appends `item` when `admit()`, called under the outbox's lock, says so;
  // what admit decides is thereby in order with every other entry.
  template <class Admit>
  bool PutIf(OutItem&& item, Admit&& admit) {
    bool post = false;
    {
      std::lock_guard lock(mu_);
      if (!admit()) return false;
      pending_.push_back(std::move(item));
      post = !scheduled_;
      scheduled_ = true;
    }
    if (post) net::post(context_, [self = shared_from_this()] { self->Run(); });
    return true;
  }
  void Put(OutItem&& item) {
    (void)PutIf(std::move(item), [] { return true; });
  }

 private:
  void Run();

  net::any_io_executor context_;
  std::mutex mu_;
  std::vector<OutItem> pending_;
  bool scheduled_ = false;  // a Run is posted or running
};

// Holds the outbox of an I/O context for as long as the context lives, so
// that a later context (at the same address, too) gets one of its own.
class OutboxService : public net::execution_context::service {
 public:
  using key_type = OutboxService;
  static inline net::execution_context::id id;
  explicit OutboxService(net::execution_context& ctx) : service(ctx) {}

  std::shared_ptr<Outbox> Get(const net::any_io_executor& io) {
    std::lock_guard lock(mu_);
    if (!box_) box_ = std::make_shared<Outbox>(ContextExecutor(io));
    return box_;
  }

 private:
  void shutdown() override {}
  std::mutex mu_;
  std::shared_ptr<Outbox> box_;
};

std::shared_ptr<Outbox> Outbox::For(const net::any_io_executor& io) {
  return net::use_service<OutboxService>(net::query(io, net::execution::context)).Get(io);
}

// The members of a fan-out whose connections live on one I/O context.
struct FanoutLane {
  struct Member {
    std::shared_ptr<WsConnImpl> conn;
    WsMessageType type;
  };
  explicit FanoutLane(std::shared_ptr<Outbox> box) : outbox(std::move(box)) {}

  const std::shared_ptr<Outbox> outbox;
  std::mutex mu;  // members; held while a message goes to them
  std::vector<Member> members;
  std::atomic<size_t> size{0};
};

class WsConnImpl : public WsConn, public Session, public std::enable_shared_from_this<WsConnImpl> {
  using Self = WsConnImpl;

 public:
  WsConnImpl(Server& server, AnyStream&& next, WsStart&& start)
      : server_(server),
        ws_(std::move(next), start.secure),
        callbacks_(net::make_strand(ContextExecutor(ws_.get_executor()))),
        outbox_(Outbox::For(ws_.get_executor())),
        start_(std::move(start)),
        liveTimer_(ws_.get_executor()),
        closeTimer_(ws_.get_executor()) {
    const auto& o = start_.options;
    readAhead_ = o.readAhead > 0 ? o.readAhead : kDefaultReadAhead;
  }

  ~WsConnImpl() override { server_.Remove(this); }

  void Accept(UpgradeRequest&& req) {
    req_ = std::move(req);
    auto handshake = start_.options.handshakeTimeout.count() > 0 ? start_.options.handshakeTimeout
                                                                 : std::chrono::milliseconds(10000);
    websocket::stream_base::timeout t{};
    t.handshake_timeout = handshake;
    t.idle_timeout = websocket::stream_base::none();
    t.keep_alive_pings = false;
    ws_.set_option(t);
    ws_.read_message_max(start_.options.readLimit > 0 ? static_cast<uint64_t>(start_.options.readLimit)
                                                      : 64ull << 20);
    if (start_.options.writeBufferSize > 0) {
      ws_.auto_fragment(true);
      ws_.write_buffer_bytes(std::max<size_t>(start_.options.writeBufferSize, 8));
    }
    // Runs inside the read chain, on the I/O strand.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::pong) {
        lastSeen_ = Clock::now();
        pongPending_ = false;
      }
    });
    // The open callback runs before the handshake's answer is written: what
    // it registers the connection for (a broadcast set, a pool) is in place
    // by the time the client has its 101, and what is sent to the connection
    // meanwhile is queued and goes out right after the answer.
    net::post(callbacks_, [self = shared_from_this()] {
      auto open = std::move(self->start_.onOpen);
      if (open) {
        Runners::Busy busy;  // a callback may block: the I/O thread is covered
        open(self);
      }
      net::post(self->ws_.get_executor(), [self] { self->BeginAccept(); });
    });
  }

  // --- WsConn

  void Start(WsHandlers handlers) override {
    net::post(callbacks_, [self = shared_from_this(), h = std::move(handlers)]() mutable {
      self->handlers_ = std::move(h);
      net::post(self->ws_.get_executor(), [self] { self->BeginReading(); });
    });
  }

  zel::Error Send(WsPayload data, WsMessageType type) override {
    if (!data) return zel::Error("websocket: no message to send");
    enum { kTaken, kClosed, kFull } verdict = kTaken;
    outbox_->PutIf({shared_from_this(), nullptr, std::move(data), type}, [&] {
      if (closing_.load()) {
        verdict = kClosed;
      } else if (limit() > 0 && queued_.load() >= limit()) {
        verdict = kFull;
      } else {
        queued_.fetch_add(1);
      }
      return verdict == kTaken;
    });
    if (verdict == kClosed) return zel::Error(kClosedText);
    if (verdict == kFull) {
      Fail(kQueueFullText, kWsCloseNormal);
      return zel::Error(kQueueFullText);
    }
    return {};
  }

  const std::shared_ptr<Outbox>& Box() const { return outbox_; }

  // From the outbox, in order, on a thread of the connection's context: one
  // message into the write queue (`counted`: Send has counted it already;
  // otherwise, a fan-out's, the queue limit applies here), then the write
  // chain starts if it is not running.
  void Take(WsPayload data, WsMessageType type, bool counted) {
    bool kick = false;
    bool full = false;
    {
      std::lock_guard lock(mu_);
      if (dropQueue_ || closeTaken_) {
        if (counted) queued_.fetch_sub(1);
        return;
      }
      if (!counted && limit() > 0 && queued_.load() >= limit()) {
        full = true;
      } else {
        if (!counted) queued_.fetch_add(1);
        queue_.push_back({std::move(data), type});
        kick = !kicked_;
        kicked_ = true;
      }
    }
    if (full) return Fail(kQueueFullText, kWsCloseNormal);
    // Runs the pump here and now when the connection's strand is free.
    if (kick) net::dispatch(ws_.get_executor(), [self = shared_from_this()] { self->Pump(); });
  }

  // From the outbox: the graceful close asked for after every message ahead
  // of it; what comes after it is not taken.
  void TakeClose() {
    CloseAsk ask;
    {
      std::lock_guard lock(mu_);
      closeTaken_ = true;
      ask = gracefulAsk_;
    }
    net::post(ws_.get_executor(), [self = shared_from_this(), ask = std::move(ask)]() mutable {
      self->BeginClosing(ask.code, std::move(ask.frameReason), ask.drain, false);
    });
  }

  void Close(uint16_t code, std::string_view reason, std::chrono::milliseconds drain) override {
    Shut(code, std::string(reason), "websocket: close sent", drain, false);
  }

  void Fail(std::string why, uint16_t code) override {
    Shut(code, {}, std::move(why), std::chrono::milliseconds(0), true);
  }

  bool Closed() const override { return closing_.load(); }

  std::string RemoteAddr() const override { return start_.remoteAddr; }
  std::string LocalAddr() const override { return start_.localAddr; }
  const std::string& RequestURL() const override { return start_.target; }
  std::string RequestHeader(std::string_view name) const override {
    const std::string* v = FindHeader(start_.headers, name);
    return v ? *v : std::string();
  }

  // --- Session

  void StopIfIdle() override {
    Shut(kWsCloseGoingAway, {}, "websocket: close 1001 (going away)", kWsDrainBound, false);
  }

  void ForceClose() override {
    MarkEnding("websocket: connection closed");
    net::post(ws_.get_executor(), [self = shared_from_this()] {
      self->CloseSocket();
      self->MaybeFinish();
    });
  }

 private:
  struct Out {
    WsPayload data;
    WsMessageType type;
  };

  // The one completion handler type of the connection's operations. Their
  // state comes from the I/O thread's cache of recently freed blocks rather
  // than from malloc.
  struct Done {
    using allocator_type = net::recycling_allocator<void>;
    std::shared_ptr<Self> self;
    void (Self::*fn)(beast::error_code);
    void operator()(beast::error_code ec, size_t = 0) { ((*self).*fn)(ec); }
    allocator_type get_allocator() const noexcept { return {}; }
  };
  Done Then(void (Self::*fn)(beast::error_code)) { return Done{shared_from_this(), fn}; }

  size_t limit() const { return start_.options.writeQueueLimit; }

  // The first reason counts; from here on Send refuses.
  void MarkEnding(const std::string& why) {
    std::lock_guard lock(mu_);
    if (reason_.empty()) reason_ = why.empty() ? "websocket: connection closed" : why;
    closing_ = true;
  }

  // Close and Fail: mark, then on the I/O strand start the closing. A
  // graceful close goes through the outbox, behind the messages sent before.
  void Shut(uint16_t code, std::string frameReason, std::string why,
            std::chrono::milliseconds drain, bool dropQueue) {
    if (!dropQueue) {
      outbox_->PutIf({shared_from_this(), nullptr, nullptr, WsMessageType::kBinary}, [&] {
        bool first = false;
        {
          std::lock_guard lock(mu_);
          first = !gracefulAsked_;
          gracefulAsked_ = true;
          if (first) gracefulAsk_ = {code, std::move(frameReason), drain};
        }
        MarkEnding(why);
        return first;  // a second graceful close changes nothing
      });
      return;
    }
    MarkEnding(why);
    net::post(ws_.get_executor(), [self = shared_from_this(), code, frameReason = std::move(frameReason),
                                   drain, dropQueue]() mutable {
      self->BeginClosing(code, std::move(frameReason), drain, dropQueue);
    });
  }

  // --- on the I/O strand

  void BeginAccept() {
    if (socketClosed_) {
      accepted_ = true;
      return MaybeFinish();
    }
    ws_.async_accept(req_, Then(&Self::OnAccepted));
  }

  void OnAccepted(beast::error_code ec) {
    if (ec) {
      MarkEnding("websocket: " + ec.message());
      CloseSocket();
      accepted_ = true;
      return MaybeFinish();
    }
    accepted_ = true;
    // From here on the limit applies to the closing handshake: a peer that
    // does not answer a close frame is dropped.
    websocket::stream_base::timeout closing{};
    closing.handshake_timeout = std::chrono::seconds(3);
    closing.idle_timeout = websocket::stream_base::none();
    closing.keep_alive_pings = false;
    ws_.set_option(closing);
    const auto now = Clock::now();
    lastSeen_ = now;
    if (start_.options.pingPeriod.count() > 0) nextPing_ = now + start_.options.pingPeriod;
    ArmLiveness();
    // Sends queued while the handshake went on, or a close asked for; then
    // the reading, when Start came meanwhile.
    if (closeAsked_) {
      BeginClosing(closeCode_, closeFrameReason_, closeDrain_, dropQueue_);
    } else {
      Pump();
    }
    if (started_) StartReading();
  }

  // Start's: the reading begins once the handshake is done.
  void BeginReading() {
    if (started_) return;
    started_ = true;
    if (accepted_) StartReading();
  }

  void StartReading() {
    if (socketClosed_) return MaybeFinish();
    Read();
  }

  void Read() {
    if (reading_) return;
    if (socketClosed_ || readDone_) {
      readDone_ = true;
      return MaybeFinish();
    }
    if (unhandled_ >= readAhead_) {
      readPaused_ = true;
      return;
    }
    reading_ = true;
    ws_.async_read(readBuf_, Then(&Self::OnRead));
  }

  void OnRead(beast::error_code ec) {
    reading_ = false;
    if (ec) return ReadFailed(ec);
    lastSeen_ = Clock::now();
    WsMessage msg;
    msg.type = ws_.got_text() ? WsMessageType::kText : WsMessageType::kBinary;
    msg.data = beast::buffers_to_string(readBuf_.data());
    readBuf_.consume(readBuf_.size());
    ++unhandled_;
    net::post(callbacks_, [self = shared_from_this(), msg = std::move(msg)]() mutable {
      self->Deliver(std::move(msg));
    });
    Read();
  }

  void ReadFailed(beast::error_code ec) {
    std::string text;
    if (ec == websocket::error::closed) {
      auto reason = ws_.reason();
      text = "websocket: close " + std::to_string(reason.code) + " " + std::string(reason.reason.c_str());
    } else if (ec == websocket::error::message_too_big || ec == websocket::error::buffer_overflow) {
      text = "websocket: read limit exceeded";
    } else {
      text = "websocket: " + ec.message();
    }
    MarkEnding(text);
    readDone_ = true;
    // Nothing more can be written once the read side has ended: the peer's
    // close was answered inside the read, or the stream is gone.
    DropQueue();
    writeDone_ = true;
    CloseSocket();
    MaybeFinish();
  }

  // Writes the next queued message, ping or close frame, one at a time.
  void Pump() {
    if (!accepted_ || writing_ || writeDone_ || socketClosed_) return;
    if (pingDue_ && !closeAsked_) {
      pingDue_ = false;
      writing_ = true;
      writeSince_ = Clock::now();
      ws_.async_ping({}, Then(&Self::OnWritten));
      return;
    }
    bool close = false;
    {
      std::lock_guard lock(mu_);
      if (dropQueue_) {
        queued_.fetch_sub(queue_.size());
        queue_.clear();
      }
      if (!queue_.empty()) {
        current_ = std::move(queue_.front());
        queue_.pop_front();
        queued_.fetch_sub(1);
      } else {
        kicked_ = false;
        close = closeAsked_;
      }
    }
    if (current_.data) {
      writing_ = true;
      writeSince_ = Clock::now();
      WatchWrite();
      ws_.binary(current_.type == WsMessageType::kBinary);
      ws_.async_write(net::buffer(*current_.data), Then(&Self::OnWritten));
      return;
    }
    if (close && !closeSent_) {
      closeSent_ = true;
      writing_ = true;
      writeSince_ = Clock::now();
      websocket::close_reason cr;
      cr.code = closeCode_;
      cr.reason.assign(closeFrameReason_.data(), std::min<size_t>(closeFrameReason_.size(), 123));
      ws_.async_close(cr, Then(&Self::OnCloseSent));
    }
  }

  void OnWritten(beast::error_code ec) {
    writing_ = false;
    current_ = {};
    if (ec) return WriteFailed(ec);
    if (writeDone_ || socketClosed_) return MaybeFinish();
    Pump();
  }

  void OnCloseSent(beast::error_code ec) {
    writing_ = false;
    writeDone_ = true;
    if (ec) return WriteFailed(ec);
    // The peer's answer ends the read chain. Without one to wait for (not
    // reading, paused), the connection ends now.
    if (!reading_) CloseSocket();
    MaybeFinish();
  }

  void WriteFailed(beast::error_code ec) {
    MarkEnding(writeTimedOut_ ? kTimeoutText : "websocket: " + ec.message());
    writeDone_ = true;
    DropQueue();
    CloseSocket();
    MaybeFinish();
  }

  void BeginClosing(uint16_t code, std::string frameReason, std::chrono::milliseconds drain,
                    bool dropQueue) {
    if (dropQueue) {
      std::lock_guard lock(mu_);
      dropQueue_ = true;
    }
    if (closeAsked_ && !accepted_) return;
    if (!closeAsked_) {
      closeAsked_ = true;
      closeCode_ = code;
      closeFrameReason_ = std::move(frameReason);
      closeDrain_ = drain;
    }
    if (!accepted_) return;  // OnAccepted comes back here
    if (socketClosed_) return MaybeFinish();
    // What is still queued gets `drain` to go out; a write stuck beyond that
    // (or beyond the bound of a failing connection) ends the connection.
    if (!closeTimerSet_) {
      closeTimerSet_ = true;
      closeTimer_.expires_after(dropQueue_ ? std::chrono::duration_cast<Clock::duration>(kFailCloseBound)
                                           : std::chrono::duration_cast<Clock::duration>(closeDrain_));
      closeTimer_.async_wait(Then(&Self::OnCloseTimer));
    }
    Pump();
  }

  void OnCloseTimer(beast::error_code ec) {
    if (ec || finished_) return;
    if (!dropQueue_) {
      // The drain bound has passed: the rest is dropped. A message still
      // being written is stuck (the peer reads nothing), so the connection
      // ends here; otherwise the close frame goes now, or is on its way.
      DropQueue();
      if (writing_ && !closeSent_) {
        CloseSocket();
        return MaybeFinish();
      }
      closeTimer_.expires_after(kFailCloseBound);
      closeTimer_.async_wait(Then(&Self::OnCloseTimer));
      Pump();
      return;
    }
    // Even the close frame could not go out: the peer reads nothing.
    CloseSocket();
    MaybeFinish();
  }

  void DropQueue() {
    std::lock_guard lock(mu_);
    dropQueue_ = true;
    queued_.fetch_sub(queue_.size());
    queue_.clear();
  }

  // One timer watches the read deadline, the pings, the pong time-out and
  // the write under way.
  void ArmLiveness() {
    if (socketClosed_) return;
    const auto& o = start_.options;
    Clock::time_point next = Clock::time_point::max();
    if (o.readDeadline.count() > 0) next = std::min(next, lastSeen_ + o.readDeadline);
    if (o.pingPeriod.count() > 0) next = std::min(next, nextPing_);
    if (pongPending_ && o.pingTimeout.count() > 0) next = std::min(next, pingSent_ + o.pingTimeout);
    if (writing_ && o.writeDeadline.count() > 0) next = std::min(next, writeSince_ + o.writeDeadline);
    if (next == Clock::time_point::max()) {
      liveArmed_ = false;
      return;
    }
    liveArmed_ = true;
    liveTimer_.expires_at(next);
    liveTimer_.async_wait(Then(&Self::OnLiveness));
  }

  // A write just began: the timer must look at it by its deadline.
  void WatchWrite() {
    const auto wd = start_.options.writeDeadline;
    if (wd.count() <= 0) return;
    if (liveArmed_ && liveTimer_.expiry() <= writeSince_ + wd) return;
    ArmLiveness();
  }

  void OnLiveness(beast::error_code ec) {
    if (ec == net::error::operation_aborted || finished_ || socketClosed_) return;
    const auto& o = start_.options;
    const auto now = Clock::now();
    const bool silent = o.readDeadline.count() > 0 && now - lastSeen_ >= o.readDeadline;
    const bool noPong = pongPending_ && o.pingTimeout.count() > 0 && now - pingSent_ >= o.pingTimeout;
    const bool stuck = writing_ && o.writeDeadline.count() > 0 && now - writeSince_ >= o.writeDeadline;
    if (silent || noPong || stuck) {
      writeTimedOut_ = stuck;
      MarkEnding(kTimeoutText);
      DropQueue();
      CloseSocket();
      return MaybeFinish();
    }
    if (o.pingPeriod.count() > 0 && now >= nextPing_ && o.pingPaused && o.pingPaused->load()) {
      nextPing_ = now + o.pingPeriod;
    } else if (o.pingPeriod.count() > 0 && now >= nextPing_) {
      if (!pongPending_) pingSent_ = now;
      pongPending_ = true;
      pingDue_ = true;
      nextPing_ = now + o.pingPeriod;
      Pump();
    }
    ArmLiveness();
  }

  void CloseSocket() {
    if (socketClosed_) return;
    socketClosed_ = true;
    ws_.next_layer().close();
    if (!reading_) readDone_ = true;
  }

  // Once nothing is under way any more: the last callback, then the
  // connection lets go of everything and leaves the server's registry.
  void MaybeFinish() {
    if (finished_ || !socketClosed_ || reading_ || writing_ || !accepted_) return;
    finished_ = true;
    liveTimer_.cancel();
    closeTimer_.cancel();
    DropQueue();
    {
      std::lock_guard lock(mu_);
      closing_ = true;
    }
    net::post(callbacks_, [self = shared_from_this()] {
      std::string reason;
      {
        std::lock_guard lock(self->mu_);
        reason = self->reason_;
      }
      auto handlers = std::move(self->handlers_);
      self->handlers_ = {};
      self->start_.onOpen = nullptr;
      if (handlers.onClose) {
        Runners::Busy busy;
        try {
          handlers.onClose(reason);
        } catch (...) {
          // Nothing is left to end; the I/O threads must not see it.
        }
      }
      // Only now is the connection gone for the server: its shutdown waits
      // for the last callback, which lets go of the connection.
      self->server_.Remove(self.get());
    });
  }

  // --- on the callback strand

  void Deliver(WsMessage msg) {
    if (handlers_.onMessage) {
      Runners::Busy busy;
      try {
        handlers_.onMessage(std::move(msg));
      } catch (const std::exception& e) {
        Fail(std::string("websocket: message handler failed: ") + e.what(), kWsCloseNormal);
      } catch (...) {
        Fail("websocket: message handler failed", kWsCloseNormal);
      }
    }
    net::post(ws_.get_executor(), [self = shared_from_this()] {
      --self->unhandled_;
      if (self->readPaused_) {
        self->readPaused_ = false;
        self->Read();
      }
    });
  }

  Server& server_;
  websocket::stream<WsTransport> ws_;
  // The callback strand: beside the I/O strand on the same context, so a
  // callback that blocks holds up only its own connection's callbacks.
  net::any_io_executor callbacks_;
  std::shared_ptr<Outbox> outbox_;
  WsStart start_;
  UpgradeRequest req_;
  WsHandlers handlers_;  // callback strand

  // I/O strand.
  net::steady_timer liveTimer_;
  net::steady_timer closeTimer_;
  beast::flat_buffer readBuf_;
  Out current_;
  size_t readAhead_ = kDefaultReadAhead;
  size_t unhandled_ = 0;  // messages handed to the callback strand, not yet handled
  bool accepted_ = false;
  bool started_ = false;
  bool reading_ = false;
  bool readPaused_ = false;
  bool readDone_ = false;
  bool writing_ = false;
  bool writeDone_ = false;
  bool writeTimedOut_ = false;
  bool pingDue_ = false;
  bool pongPending_ = false;
  bool closeAsked_ = false;
  bool closeSent_ = false;
  bool closeTimerSet_ = false;
  bool socketClosed_ = false;
  bool finished_ = false;
  bool liveArmed_ = false;
  uint16_t closeCode_ = kWsCloseNormal;
  std::string closeFrameReason_;
  std::chrono::milliseconds closeDrain_{0};
  Clock::time_point lastSeen_{};
  Clock::time_point nextPing_{};
  Clock::time_point pingSent_{};
  Clock::time_point writeSince_{};

  // Shared with the outbox's task and the callers of Close and Fail.
  struct CloseAsk {
    uint16_t code = kWsCloseNormal;
    std::string frameReason;
    std::chrono::milliseconds drain{0};
  };
  mutable std::mutex mu_;
  std::deque<Out> queue_;
  bool kicked_ = false;       // a Pump is posted or the write chain is running
  bool dropQueue_ = false;    // what is queued is not written any more
  bool closeTaken_ = false;   // the outbox has handed over the graceful close
  bool gracefulAsked_ = false;
  CloseAsk gracefulAsk_;      // the first graceful close asked for
  std::string reason_;
  // Sends are refused (read by Send under the outbox's lock).
  std::atomic<bool> closing_{false};
  // Messages taken and not yet written: in the outbox from Send, or queued.
  std::atomic<size_t> queued_{0};
};

void Outbox::Run() {
  std::vector<OutItem> items;
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (pending_.empty()) {
        scheduled_ = false;
        return;
      }
      items.swap(pending_);
    }
    for (auto& item : items) {
      if (item.lane) {
        std::lock_guard lock(item.lane->mu);
        for (const auto& m : item.lane->members) m.conn->Take(item.data, m.type, false);
      } else if (item.data) {
        item.conn->Take(std::move(item.data), item.type, true);
      } else {
        item.conn->TakeClose();
      }
    }
    items.clear();
  }
}

}  // namespace

void StartWebSocket(Server& server, AnyStream&& next, UpgradeRequest&& req, WsStart&& start) {
  auto conn = std::make_shared<WsConnImpl>(server, std::move(next), std::move(start));
  server.Add(conn);
  conn->Accept(std::move(req));
}

}  // namespace platform::web::detail

namespace platform::web {

struct WsFanout::State {
  // Shared by the connections opening and closing on every I/O thread; a
  // lane is added once per context.
  mutable std::shared_mutex mu;
  std::vector<std::shared_ptr<detail::FanoutLane>> lanes;  // few: one per I/O context

  // The lane of the connections of `box`'s context.
  std::shared_ptr<detail::FanoutLane> LaneOf(const std::shared_ptr<detail::Outbox>& box, bool create) {
    auto find = [&]() -> std::shared_ptr<detail::FanoutLane> {
      for (const auto& lane : lanes) {
        if (lane->outbox == box) return lane;
      }
      return nullptr;
    };
    {
      std::shared_lock lock(mu);
      if (auto lane = find()) return lane;
    }
    if (!create) return nullptr;
    std::unique_lock lock(mu);
    if (auto lane = find()) return lane;
    return lanes.emplace_back(std::make_shared<detail::FanoutLane>(box));
  }
};

WsFanout::WsFanout() : s_(std::make_unique<State>()) {}
WsFanout::~WsFanout() = default;

void WsFanout::Add(const std::shared_ptr<WsConn>& conn, WsMessageType type) {
  auto impl = std::dynamic_pointer_cast<detail::WsConnImpl>(conn);
  if (!impl) return;
  auto lane = s_->LaneOf(impl->Box(), true);
  std::lock_guard lock(lane->mu);
  lane->members.push_back({std::move(impl), type});
  lane->size.store(lane->members.size());
}

void WsFanout::Remove(const WsConn* conn) {
  const auto* impl = dynamic_cast<const detail::WsConnImpl*>(conn);
  if (!impl) return;
  auto lane = s_->LaneOf(impl->Box(), false);
  if (!lane) return;
  // Waits for a message going out to the lane's members.
  std::lock_guard lock(lane->mu);
  auto& m = lane->members;
  auto it = std::find_if(m.begin(), m.end(), [&](const auto& e) { return e.conn.get() == impl; });
  if (it == m.end()) return;
  *it = std::move(m.back());
  m.pop_back();
  lane->size.store(m.size());
}

size_t WsFanout::Size() const {
  std::shared_lock lock(s_->mu);
  size_t n = 0;
  for (const auto& lane : s_->lanes) n += lane->size.load();
  return n;
}

void WsFanout::Send(const WsPayload& data) {
  if (!data) return;
  std::shared_lock lock(s_->mu);
  for (const auto& lane : s_->lanes) {
    if (lane->size.load() > 0) lane->outbox->Put({nullptr, lane, data, WsMessageType::kBinary});
  }
}

}  // namespace platform::web
