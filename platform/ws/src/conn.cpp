// The client connection: one Beast WebSocket stream over a type-erased byte
// stream (plain TCP or TLS alike), driven by asynchronous operations on a
// strand of the shared network context; callbacks go to a strand of the
// callback pool.
#include "conn.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <atomic>
#include <deque>
#include <future>
#include <utility>

#include "ws_transport.h"

namespace platform::ws::detail {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Clock = std::chrono::steady_clock;

Engine::Engine() {
  for (int i = 0; i < 2; ++i) threads.emplace_back([this] { ioc.run(); });
  for (auto& t : threads) t.detach();
}

Engine& TheEngine() {
  static Engine* e = new Engine;  // never destroyed: connections may outlive main's objects
  return *e;
}

CloseInfo Describe(const beast::error_code& ec, const char* op, int closeCode, const std::string& reason) {
  CloseInfo info;
  if (ec == websocket::error::closed) {
    info.closeCode = closeCode ? closeCode : 1005;
    info.text = "websocket: close " + std::to_string(info.closeCode) + (reason.empty() ? "" : " " + reason);
    return info;
  }
  if (ec.category() == net::error::get_system_category()) info.sysErrno = ec.value();
  if (ec == net::error::eof || ec == net::ssl::error::stream_truncated || ec == beast::http::error::end_of_stream) {
    info.text = "unexpected EOF";
  } else if (ec == beast::error::timeout || ec == net::error::timed_out) {
    info.text = "i/o timeout";
  } else if (ec == net::error::connection_reset) {
    info.text = std::string(op) + ": connection reset by peer";
  } else if (ec == net::error::broken_pipe) {
    info.text = std::string(op) + ": broken pipe";
  } else if (ec == net::error::operation_aborted || ec == net::error::bad_descriptor) {
    info.text = "use of closed network connection";
  } else {
    info.text = std::string(op) + ": " + ec.message();
  }
  return info;
}

zel::Error Fail(const char* what, const beast::error_code& ec) {
  CloseInfo info = Describe(ec, what, 0, {});
  if (info.text.starts_with(what)) return zel::Error(info.text);
  return zel::Error(std::string(what) + ": " + info.text);
}

namespace {

class ConnImpl final : public Conn, public std::enable_shared_from_this<ConnImpl> {
 public:
  ConnImpl(std::shared_ptr<void> keep, Strand strand, Handlers handlers, const Opening& o,
           web::detail::AnyStream&& stream)
      : keep_(std::move(keep)),
        strand_(strand),
        cb_(net::make_strand(TheEngine().callbacks.get_executor())),
        ws_(std::move(stream), o.tls),
        handlers_(std::move(handlers)),
        onPing_(std::move(handlers_.onPing)),
        readAhead_(o.readAhead ? o.readAhead : 64),
        local_(o.local),
        remote_(o.remote) {}

  // On the strand: the TLS handshake (when asked), then the WebSocket one,
  // both within the opening's deadline; `answer` gets the outcome.
  void Handshake(Opening o, std::function<void(zel::Error)> answer) {
    if (!o.tls) return Upgrade(std::move(o), std::move(answer));
    auto& ops = ws_.next_layer().stream().ops();
    ops.ExpiresAfter(Remaining(o.deadline));
    ops.Handshake(false, web::detail::ErasedHandler(
                             [self = shared_from_this(), o = std::move(o), answer = std::move(answer)](
                                 beast::error_code ec, size_t) mutable {
                               self->ws_.next_layer().stream().ops().ExpiresAfter({});
                               if (ec) return answer(Fail("tls", ec));
                               self->Upgrade(std::move(o), std::move(answer));
                             }));
  }

  // After a failed opening: the socket goes.
  void Drop() {
    net::post(strand_, [self = shared_from_this()] { self->ws_.next_layer().close(); });
  }

  zel::Error Send(std::string data, bool binary) override {
    if (closed_) return zel::Error("websocket: use of closed network connection");
    net::post(strand_, [self = shared_from_this(), d = std::move(data), binary]() mutable {
      if (self->closing_ || self->finished_) return;
      self->out_.push_back({{binary, std::move(d)}, nullptr});
      self->Write();
    });
    return {};
  }

  zel::Error SendWait(std::string data, bool binary, std::chrono::milliseconds deadline) override {
    if (closed_) return zel::Error("websocket: use of closed network connection");
    auto done = std::make_shared<std::promise<std::string>>();
    auto written = done->get_future();
    net::post(strand_, [self = shared_from_this(), d = std::move(data), binary, done]() mutable {
      if (self->closing_ || self->finished_) return done->set_value("use of closed network connection");
      self->out_.push_back({{binary, std::move(d)}, std::move(done)});
      self->Write();
    });
    if (written.wait_for(deadline) != std::future_status::ready) {
      Close();
      return zel::Error("write: i/o timeout");
    }
    std::string err = written.get();
    return err.empty() ? zel::Error() : zel::Error(err);
  }

  void Close() override {
    if (closed_.exchange(true)) return;
    net::post(strand_, [self = shared_from_this()] { self->StartClose(); });
  }
  bool Closed() const override { return closed_; }
  std::string LocalAddr() const override { return local_; }
  std::string RemoteAddr() const override { return remote_; }

 private:
  static Clock::duration Remaining(Clock::time_point deadline) {
    // At least a moment: zero would mean no limit.
    return std::max<Clock::duration>(deadline - Clock::now(), std::chrono::milliseconds(1));
  }

  void Upgrade(Opening o, std::function<void(zel::Error)> answer) {
    websocket::stream_base::timeout t{};
    t.handshake_timeout = Remaining(o.deadline);
    t.idle_timeout = websocket::stream_base::none();
    t.keep_alive_pings = false;
    ws_.set_option(t);
    ws_.async_handshake(o.host, o.target,
                        net::bind_executor(strand_, [self = shared_from_this(), answer = std::move(answer)](
                                                        beast::error_code ec) {
                          if (ec) return answer(Fail("websocket: handshake", ec));
                          self->Start();
                          answer({});
                        }));
  }

  // Once the handshake is done: install the ping hook and start reading.
  void Start() {
    std::weak_ptr<ConnImpl> weak = shared_from_this();
    ws_.control_callback([weak](websocket::frame_type kind, beast::string_view payload) {
      auto self = weak.lock();
      if (self && kind == websocket::frame_type::ping && self->onPing_ && !self->finished_)
        self->onPing_(std::string_view(payload.data(), payload.size()));
    });
    websocket::stream_base::timeout t{};
    t.handshake_timeout = std::chrono::seconds(1);  // the closing handshake
    t.idle_timeout = websocket::stream_base::none();
    t.keep_alive_pings = false;
    ws_.set_option(t);
    ws_.binary(true);
    net::dispatch(strand_, [self = shared_from_this()] { self->Read(); });
  }

  void Read() {
    if (finished_ || reading_) return;
    if (pending_ >= readAhead_) {
      paused_ = true;
      return;
    }
    reading_ = true;
    ws_.async_read(buf_, net::bind_executor(strand_, [self = shared_from_this()](beast::error_code ec, size_t) {
                     self->OnRead(ec);
                   }));
  }

  void OnRead(beast::error_code ec) {
    reading_ = false;
    if (ec) return Finish(Describe(ec, "read", ws_.reason().code, std::string(ws_.reason().reason.c_str())));
    Message m{ws_.got_binary(), beast::buffers_to_string(buf_.data())};
    buf_.consume(buf_.size());
    ++pending_;
    net::post(cb_, [self = shared_from_this(), m = std::move(m)]() mutable {
      if (self->handlers_.onMessage) self->handlers_.onMessage(std::move(m));
      net::post(self->strand_, [self] {
        --self->pending_;
        if (self->paused_) {
          self->paused_ = false;
          self->Read();
        }
      });
    });
    Read();
  }

  void Write() {
    if (writing_ || out_.empty() || finished_) return;
    writing_ = true;
    ws_.binary(out_.front().message.binary);
    ws_.async_write(net::buffer(out_.front().message.data),
                    net::bind_executor(strand_, [self = shared_from_this()](beast::error_code ec, size_t) {
                      self->writing_ = false;
                      if (auto& done = self->out_.front().done) {
                        done->set_value(ec ? Describe(ec, "write", 0, {}).text : std::string());
                        done = nullptr;
                      }
                      self->out_.pop_front();
                      if (ec) return self->Finish(Describe(ec, "write", 0, {}));
                      if (self->closing_ && self->out_.empty()) return self->StartClose();
                      self->Write();
                    }));
  }

  void StartClose() {
    closing_ = true;
    if (finished_ || closeSent_) return;
    if (writing_) return;  // Write comes back here
    closeSent_ = true;
    ws_.async_close(websocket::close_code::normal,
                    net::bind_executor(strand_, [self = shared_from_this()](beast::error_code) {
                      // The read loop sees the peer's answer and finishes.
                      if (!self->reading_) self->Finish({"use of closed network connection", 0, 0});
                    }));
  }

  void Finish(CloseInfo info) {
    if (finished_) return;
    finished_ = true;
    closed_ = true;
    onPing_ = nullptr;  // the ping hook runs on this strand only
    if (closeSent_ && info.closeCode) info = {"use of closed network connection", 0, 0};
    // Writers waiting for a message that now never goes out learn it at once.
    for (auto& o : out_) {
      if (o.done) o.done->set_value("use of closed network connection");
      o.done = nullptr;
    }
    ws_.next_layer().close();
    net::post(cb_, [self = shared_from_this(), info = std::move(info)] {
      if (self->handlers_.onClose) self->handlers_.onClose(info);
      self->handlers_ = {};  // nothing runs after onClose; breaks cycles through the callbacks
    });
  }

  std::shared_ptr<void> keep_;  // the TLS context the stream uses
  Strand strand_;
  net::strand<net::thread_pool::executor_type> cb_;
  websocket::stream<web::detail::WsTransport> ws_;
  Handlers handlers_;  // onMessage and onClose, used on the callback strand
  std::function<void(std::string_view)> onPing_;
  size_t readAhead_;
  beast::flat_buffer buf_;
  struct Outgoing {
    Message message;
    std::shared_ptr<std::promise<std::string>> done;  // SendWait: the write's error text
  };
  std::deque<Outgoing> out_;
  std::string local_, remote_;
  std::atomic<bool> closed_{false};
  bool reading_ = false, writing_ = false, paused_ = false, closing_ = false, closeSent_ = false,
       finished_ = false;
  size_t pending_ = 0;
};

}  // namespace

zel::Result<std::shared_ptr<Conn>> Open(web::detail::AnyStream&& stream, Strand strand, Opening opening,
                                        Handlers handlers, std::shared_ptr<void> keep) {
  auto conn = std::make_shared<ConnImpl>(std::move(keep), strand, std::move(handlers), opening, std::move(stream));
  auto done = std::make_shared<std::promise<zel::Error>>();
  auto fut = done->get_future();
  net::post(strand, [conn, done, o = std::move(opening)]() mutable {
    conn->Handshake(std::move(o), [done](zel::Error e) { done->set_value(std::move(e)); });
  });
  if (zel::Error err = fut.get()) {
    conn->Drop();
    return err;
  }
  return std::shared_ptr<Conn>(conn);
}

}  // namespace platform::ws::detail
