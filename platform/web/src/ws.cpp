// A server WebSocket connection with a blocking, thread-safe interface over
// Beast's asynchronous stream, on an AnyStream so that plain and TLS
// connections share one compiled WebSocket stream.

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <future>

#include "any_stream.h"
#include "ws.h"

namespace platform::web::detail {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

class WsConnImpl : public WsConn, public Session, public std::enable_shared_from_this<WsConnImpl> {
 public:
  WsConnImpl(Server& server, AnyStream&& next, WsStart&& start)
      : server_(server),
        ws_(std::move(next)),
        start_(std::move(start)),
        readTimer_(ws_.get_executor()),
        writeTimer_(ws_.get_executor()) {}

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
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      if (kind == websocket::frame_type::pong) {
        std::function<void(std::string_view)> h;
        {
          std::lock_guard lock(mu_);
          h = pongHandler_;
        }
        if (h) h(std::string_view(payload.data(), payload.size()));
      }
    });
    ws_.async_accept(req_, [self = this->shared_from_this()](beast::error_code ec) {
      if (ec) {
        self->MarkClosed();
        return;
      }
      // From here on the limit applies to the closing handshake: a peer that
      // does not answer a close frame is dropped.
      websocket::stream_base::timeout closing{};
      closing.handshake_timeout = std::chrono::seconds(3);
      closing.idle_timeout = websocket::stream_base::none();
      closing.keep_alive_pings = false;
      self->ws_.set_option(closing);
      self->server_.RunDetached([self] {
        auto open = std::move(self->start_.onOpen);
        if (open) open(self);
      });
    });
  }

  // --- WsConn

  zel::Result<WsMessage> Read() override {
    if (closed_) return zel::Error(CloseText());
    auto done = std::make_shared<std::promise<beast::error_code>>();
    auto fut = done->get_future();
    auto buffer = std::make_shared<beast::flat_buffer>();
    net::post(ws_.get_executor(), [self = this->shared_from_this(), done, buffer] {
      auto deadline = self->ReadDeadline();
      if (deadline != std::chrono::steady_clock::time_point{}) {
        self->readTimer_.expires_at(deadline);
        self->readTimer_.async_wait([self](beast::error_code ec) {
          if (ec) return;
          self->readTimedOut_ = true;
          self->ws_.next_layer().close();
        });
      }
      self->ws_.async_read(*buffer, [self, done](beast::error_code ec, size_t) {
        self->readTimer_.cancel();
        done->set_value(ec);
      });
    });
    beast::error_code ec;
    if (!Wait(fut, ec)) return zel::Error("websocket: connection closed: server stopped");
    if (ec) {
      std::string text;
      if (readTimedOut_) {
        text = "i/o timeout";
      } else if (ec == websocket::error::closed) {
        auto reason = ws_.reason();
        text = "websocket: close " + std::to_string(reason.code) + " " + std::string(reason.reason.c_str());
      } else if (ec == websocket::error::message_too_big || ec == websocket::error::buffer_overflow) {
        text = "websocket: read limit exceeded";
      } else {
        text = "websocket: " + ec.message();
      }
      MarkClosed(text);
      return zel::Error(text);
    }
    WsMessage msg;
    msg.type = ws_.got_text() ? WsMessageType::kText : WsMessageType::kBinary;
    msg.data = beast::buffers_to_string(buffer->data());
    return msg;
  }

  zel::Error Write(WsMessageType type, std::string_view data) override {
    auto payload = std::make_shared<std::string>(data);
    return WriteOp([payload, type](WsConnImpl& self, auto handler) {
      self.ws_.binary(type == WsMessageType::kBinary);
      self.ws_.async_write(net::buffer(*payload),
                           [payload, handler](beast::error_code ec, size_t) { handler(ec); });
    });
  }

  zel::Error Ping(std::string_view payload) override {
    std::string_view cut = payload.substr(0, std::min<size_t>(payload.size(), 125));
    websocket::ping_data data(cut.data(), cut.size());
    return WriteOp([data](WsConnImpl& self, auto handler) {
      self.ws_.async_ping(data, [handler](beast::error_code ec) { handler(ec); });
    });
  }

  zel::Error Close(uint16_t code, std::string_view reason) override {
    if (closed_ || closing_.exchange(true)) return zel::Error("websocket: close sent");
    websocket::close_reason cr;
    cr.code = code;
    cr.reason.assign(reason.data(), std::min<size_t>(reason.size(), 123));
    zel::Error err = WriteOp([cr](WsConnImpl& self, auto handler) {
      self.ws_.async_close(cr, [handler](beast::error_code ec) { handler(ec); });
    });
    MarkClosed("websocket: close sent");
    net::post(ws_.get_executor(), [self = this->shared_from_this()] {
      self->ws_.next_layer().close();
    });
    return err;
  }

  void SetReadDeadline(std::chrono::steady_clock::time_point d) override {
    std::lock_guard lock(mu_);
    readDeadline_ = d;
  }
  void SetWriteDeadline(std::chrono::steady_clock::time_point d) override {
    std::lock_guard lock(mu_);
    writeDeadline_ = d;
  }
  void SetReadLimit(int64_t bytes) override {
    net::post(ws_.get_executor(), [self = this->shared_from_this(), bytes] {
      self->ws_.read_message_max(bytes > 0 ? static_cast<uint64_t>(bytes) : 64ull << 20);
    });
  }
  void SetPongHandler(std::function<void(std::string_view)> handler) override {
    std::lock_guard lock(mu_);
    pongHandler_ = std::move(handler);
  }

  std::string RemoteAddr() const override { return start_.remoteAddr; }
  std::string LocalAddr() const override { return start_.localAddr; }
  const std::string& RequestURL() const override { return start_.target; }
  std::string RequestHeader(std::string_view name) const override {
    const std::string* v = FindHeader(start_.headers, name);
    return v ? *v : std::string();
  }
  bool Closed() const override { return closed_; }

  // --- Session

  void StopIfIdle() override {
    net::post(ws_.get_executor(), [self = this->shared_from_this()] {
      if (self->closed_ || self->closing_.exchange(true)) {
        // A close of our own is under way; it ends within its time-out.
        return;
      }
      self->MarkClosed("websocket: close 1001 (going away)");
      self->ws_.async_close(websocket::close_reason(websocket::close_code::going_away),
                            [self](beast::error_code) { self->ws_.next_layer().close(); });
    });
  }

  void ForceClose() override {
    net::post(ws_.get_executor(), [self = this->shared_from_this()] {
      self->MarkClosed();
      self->ws_.next_layer().close();
    });
  }

 private:
  std::string CloseText() const {
    std::lock_guard lock(mu_);
    return closeText_.empty() ? "websocket: connection closed" : closeText_;
  }

  std::chrono::steady_clock::time_point ReadDeadline() {
    std::lock_guard lock(mu_);
    return readDeadline_;
  }

  void MarkClosed(std::string text = {}) {
    if (!closed_.exchange(true)) {
      std::lock_guard lock(mu_);
      if (closeText_.empty()) closeText_ = text;
    }
    server_.Remove(this);
  }

  // Waits for an operation; false when the I/O threads have stopped.
  bool Wait(std::future<beast::error_code>& fut, beast::error_code& ec) {
    while (fut.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
      if (server_.IoStopped()) return false;
    }
    ec = fut.get();
    return true;
  }

  // Runs one write-side operation (write, ping, close) at a time, under the
  // write deadline.
  template <class Start>
  zel::Error WriteOp(Start start) {
    std::lock_guard writeLock(writeMu_);
    if (closed_) return zel::Error(CloseText());
    std::chrono::steady_clock::time_point deadline;
    {
      std::lock_guard lock(mu_);
      deadline = writeDeadline_;
    }
    auto done = std::make_shared<std::promise<beast::error_code>>();
    auto fut = done->get_future();
    auto timedOut = std::make_shared<bool>(false);
    net::post(ws_.get_executor(), [self = this->shared_from_this(), done, start, deadline, timedOut] {
      if (deadline != std::chrono::steady_clock::time_point{}) {
        self->writeTimer_.expires_at(deadline);
        self->writeTimer_.async_wait([self, timedOut](beast::error_code ec) {
          if (ec) return;
          *timedOut = true;
          self->ws_.next_layer().close();
        });
      }
      start(*self, [self, done](beast::error_code ec) {
        self->writeTimer_.cancel();
        done->set_value(ec);
      });
    });
    beast::error_code ec;
    if (!Wait(fut, ec)) return zel::Error("websocket: connection closed: server stopped");
    if (*timedOut) {
      MarkClosed("i/o timeout");
      return zel::Error("i/o timeout");
    }
    if (ec) {
      std::string text = "websocket: " + ec.message();
      MarkClosed(text);
      return zel::Error(text);
    }
    return {};
  }

  Server& server_;
  websocket::stream<AnyStream> ws_;
  WsStart start_;
  UpgradeRequest req_;
  net::steady_timer readTimer_;
  net::steady_timer writeTimer_;
  std::mutex writeMu_;
  mutable std::mutex mu_;
  std::chrono::steady_clock::time_point readDeadline_{};
  std::chrono::steady_clock::time_point writeDeadline_{};
  std::function<void(std::string_view)> pongHandler_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> closing_{false};  // a close frame has been (or is being) sent
  std::atomic<bool> readTimedOut_{false};
  std::string closeText_;
};

}  // namespace

void StartWebSocket(Server& server, AnyStream&& next, UpgradeRequest&& req, WsStart&& start) {
  auto conn = std::make_shared<WsConnImpl>(server, std::move(next), std::move(start));
  server.Add(conn);
  conn->Accept(std::move(req));
}

}  // namespace platform::web::detail
