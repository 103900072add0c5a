// A server WebSocket connection as a chain of asynchronous operations on
// Beast's stream, over an AnyStream so that plain and TLS connections share
// one compiled WebSocket stream.
//
// Two strands per connection on the same I/O context: the I/O strand (the
// stream's own executor) runs the read chain, the write chain and the
// timers; the callback strand runs onOpen, onMessage and onClose one at a
// time. Everything marked "I/O strand" below is touched only there; the write
// queue and the closing state are shared with the senders under `mu_`.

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
#include <map>
#include <mutex>
#include <vector>

#include "any_stream.h"
#include "runners.h"
#include "ws.h"

namespace platform::web::detail {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Clock = std::chrono::steady_clock;

// The WebSocket stream's next layer: an AnyStream whose writes take a whole
// buffer sequence (a frame header and its payload) in one go. On a plain
// connection the sequence goes to the socket as one gathered write; on TLS a
// small frame is joined into one record first.
class WsTransport {
 public:
  using executor_type = anynet::any_io_executor;

  WsTransport(AnyStream&& s, bool secure) : s_(std::move(s)), secure_(secure) {}

  executor_type get_executor() noexcept { return s_.get_executor(); }
  AnyStream& stream() { return s_; }
  void close() { s_.close(); }

  template <class MutableBufferSequence, class Handler>
  auto async_read_some(const MutableBufferSequence& buffers, Handler&& handler) {
    return s_.async_read_some(buffers, std::forward<Handler>(handler));
  }

  template <class ConstBufferSequence, class Handler>
  auto async_write_some(const ConstBufferSequence& buffers, Handler&& handler) {
    if (!secure_) {
      return s_.ops().Socket().async_write_some(buffers, std::forward<Handler>(handler));
    }
    const size_t total = anynet::buffer_size(buffers);
    if (total <= kJoinLimit && std::next(anynet::buffer_sequence_begin(buffers)) !=
                                   anynet::buffer_sequence_end(buffers)) {
      joined_.resize(total);
      anynet::buffer_copy(anynet::buffer(joined_), buffers);
      return s_.async_write_some(anynet::buffer(joined_), std::forward<Handler>(handler));
    }
    return s_.async_write_some(buffers, std::forward<Handler>(handler));
  }

 private:
  static constexpr size_t kJoinLimit = 16 * 1024;
  AnyStream s_;
  bool secure_;
  std::string joined_;  // TLS: the frame being written, joined
};

// Found by argument-dependent lookup when the WebSocket stream closes.
template <class Handler>
void async_teardown(boost::beast::role_type role, WsTransport& t, Handler&& handler) {
  async_teardown(role, t.stream(), std::forward<Handler>(handler));
}
inline void beast_close_socket(WsTransport& t) { t.close(); }
inline void teardown(boost::beast::role_type role, WsTransport& t, boost::beast::error_code& ec) {
  teardown(role, t.stream(), ec);
}

namespace {

const char* const kClosedText = "websocket: use of closed network connection";
const char* const kQueueFullText = "websocket: write queue full, peer not reading";
const char* const kTimeoutText = "i/o timeout";
constexpr size_t kDefaultReadAhead = 64;
// How long a close frame may take to go out when the connection fails.
constexpr std::chrono::seconds kFailCloseBound{3};

class WsConnImpl;

// The I/O context below an executor (a strand's inner executor).
net::any_io_executor ContextExecutor(const net::any_io_executor& io) {
  using IoExecutor = net::io_context::executor_type;
  if (const auto* s = io.target<net::strand<IoExecutor>>()) return s->get_inner_executor();
  return io;
}

// Starts the write chains of the connections of one I/O context that have
// been given messages, from a task on that context: a sender (a broadcast to
// thousands) then only queues and notes the connection, and posts one task
// where it would otherwise post to every connection's strand from outside
// the I/O threads, which costs several times as much.
class Kicker : public std::enable_shared_from_this<Kicker> {
 public:
  explicit Kicker(net::any_io_executor context) : context_(std::move(context)) {}

  // The kicker of the I/O context below `io`, shared by its connections.
  static std::shared_ptr<Kicker> For(const net::any_io_executor& io) {
    static std::mutex mu;
    static std::map<const void*, std::weak_ptr<Kicker>> kickers;
    const void* key = &net::query(io, net::execution::context);
    std::lock_guard lock(mu);
    std::erase_if(kickers, [](const auto& e) { return e.second.expired(); });
    auto& slot = kickers[key];
    auto kicker = slot.lock();
    if (!kicker) {
      kicker = std::make_shared<Kicker>(ContextExecutor(io));
      slot = kicker;
    }
    return kicker;
  }

  void Kick(std::shared_ptr<WsConnImpl> conn) {
    bool post = false;
    {
      std::lock_guard lock(mu_);
      post = pending_.empty();
      pending_.push_back(std::move(conn));
    }
    if (post) net::post(context_, [self = shared_from_this()] { self->Run(); });
  }

  // The same for many connections at once.
  void KickAll(std::vector<std::shared_ptr<WsConnImpl>>&& conns) {
    if (conns.empty()) return;
    bool post = false;
    {
      std::lock_guard lock(mu_);
      post = pending_.empty();
      if (post) {
        pending_.swap(conns);
      } else {
        pending_.insert(pending_.end(), std::make_move_iterator(conns.begin()),
                        std::make_move_iterator(conns.end()));
      }
    }
    if (post) net::post(context_, [self = shared_from_this()] { self->Run(); });
  }

 private:
  void Run();

  net::any_io_executor context_;
  std::mutex mu_;
  std::vector<std::shared_ptr<WsConnImpl>> pending_;
};

}  // namespace

// The connections a batch has given messages, by the kicker of their I/O
// context.
struct WsBatchState {
  struct Group {
    Kicker* kicker;
    std::shared_ptr<Kicker> keep;
    std::vector<std::shared_ptr<WsConnImpl>> conns;
  };
  std::vector<Group> groups;  // few: one per I/O context

  // Every this many connections of a context, their writes start while the
  // sender goes on queueing.
  static constexpr size_t kStartEvery = 16;

  void Add(const std::shared_ptr<Kicker>& kicker, std::shared_ptr<WsConnImpl> conn) {
    Group* group = nullptr;
    for (auto& g : groups) {
      if (g.kicker == kicker.get()) group = &g;
    }
    if (group == nullptr) {
      groups.push_back({kicker.get(), kicker, {}});
      group = &groups.back();
      group->conns.reserve(kStartEvery);
    }
    group->conns.push_back(std::move(conn));
    if (group->conns.size() >= kStartEvery) {
      group->kicker->KickAll(std::move(group->conns));
      group->conns.clear();
      group->conns.reserve(kStartEvery);
    }
  }
};

namespace {

// The outermost batch of this thread.
thread_local WsBatchState* tlsBatch = nullptr;

class WsConnImpl : public WsConn, public Session, public std::enable_shared_from_this<WsConnImpl> {
  using Self = WsConnImpl;

 public:
  WsConnImpl(Server& server, AnyStream&& next, WsStart&& start)
      : server_(server),
        ws_(std::move(next), start.secure),
        callbacks_(net::make_strand(ContextExecutor(ws_.get_executor()))),
        kicker_(Kicker::For(ws_.get_executor())),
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
    ws_.async_accept(req_, Then(&Self::OnAccepted));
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
    bool kick = false;
    {
      std::lock_guard lock(mu_);
      if (closing_) return zel::Error(kClosedText);
      if (limit() > 0 && queue_.size() >= limit()) {
        // Fail below, outside the lock.
      } else {
        queue_.push_back({std::move(data), type});
        kick = !kicked_;
        kicked_ = true;
        data = nullptr;
      }
    }
    if (data) {
      Fail(kQueueFullText, kWsCloseNormal);
      return zel::Error(kQueueFullText);
    }
    if (kick) {
      if (WsBatchState* batch = tlsBatch) {
        batch->Add(kicker_, shared_from_this());
      } else {
        kicker_->Kick(shared_from_this());
      }
    }
    return {};
  }

  // From the kicker, on an I/O thread.
  void PostPump() {
    net::post(ws_.get_executor(), [self = shared_from_this()] { self->Pump(); });
  }

  void Close(uint16_t code, std::string_view reason, std::chrono::milliseconds drain) override {
    Shut(code, std::string(reason), "websocket: close sent", drain, false);
  }

  void Fail(std::string why, uint16_t code) override {
    Shut(code, {}, std::move(why), std::chrono::milliseconds(0), true);
  }

  bool Closed() const override {
    std::lock_guard lock(mu_);
    return closing_;
  }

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

  // Close and Fail: mark, then on the I/O strand start the closing.
  void Shut(uint16_t code, std::string frameReason, std::string why,
            std::chrono::milliseconds drain, bool dropQueue) {
    MarkEnding(why);
    net::post(ws_.get_executor(), [self = shared_from_this(), code, frameReason = std::move(frameReason),
                                   drain, dropQueue]() mutable {
      self->BeginClosing(code, std::move(frameReason), drain, dropQueue);
    });
  }

  // --- on the I/O strand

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
    net::post(callbacks_, [self = shared_from_this()] {
      auto open = std::move(self->start_.onOpen);
      Runners::Busy busy;  // a callback may block: the I/O thread is covered
      if (open) open(self);
    });
    // Sends queued while the handshake went on, or a close asked for.
    if (closeAsked_) return BeginClosing(closeCode_, closeFrameReason_, closeDrain_, dropQueue_);
    Pump();
  }

  void BeginReading() {
    if (started_) return;
    started_ = true;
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
      if (dropQueue_) queue_.clear();
      if (!queue_.empty()) {
        current_ = std::move(queue_.front());
        queue_.pop_front();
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
  std::shared_ptr<Kicker> kicker_;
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

  // Shared with the senders.
  mutable std::mutex mu_;
  std::deque<Out> queue_;
  bool kicked_ = false;     // a Pump is posted or the write chain is running
  bool closing_ = false;    // Sends are refused
  bool dropQueue_ = false;  // what is queued is not written any more
  std::string reason_;
};

void Kicker::Run() {
  std::vector<std::shared_ptr<WsConnImpl>> batch;
  {
    std::lock_guard lock(mu_);
    batch.swap(pending_);
  }
  for (auto& c : batch) c->PostPump();
}

}  // namespace

void StartWebSocket(Server& server, AnyStream&& next, UpgradeRequest&& req, WsStart&& start) {
  auto conn = std::make_shared<WsConnImpl>(server, std::move(next), std::move(start));
  server.Add(conn);
  conn->Accept(std::move(req));
}

}  // namespace platform::web::detail

namespace platform::web {

WsSendBatch::WsSendBatch() {
  if (detail::tlsBatch == nullptr) {
    state_ = std::make_unique<detail::WsBatchState>();
    detail::tlsBatch = state_.get();
  }
}

WsSendBatch::~WsSendBatch() {
  if (!state_) return;
  detail::tlsBatch = nullptr;
  for (auto& g : state_->groups) g.kicker->KickAll(std::move(g.conns));
}

}  // namespace platform::web
