// A byte stream with its operations behind a small virtual interface, so that
// the HTTP session (session.cpp), the WebSocket stream (ws.cpp) and the
// forwarding client (forward.cpp) of the web server, and the WebSocket
// clients (platform/ws, the tests' client), are compiled once for plain and
// TLS connections alike; each transport adds only its own few operations
// (stream_plain.cpp, stream_tls.cpp).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <string>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/role.hpp>
#include <memory>
#include <optional>
#include <type_traits>
#include <new>
#include <cstddef>
#include <utility>

namespace boost::asio::ssl {
class context;
}

namespace platform::web::detail {

namespace anynet = boost::asio;

// A move-only completion handler with its type erased; small handlers (a
// session's own) are kept in place, without an allocation per operation.
class ErasedHandler {
 public:
  ErasedHandler() = default;
  template <class H>
  explicit ErasedHandler(H&& h) {
    using T = std::decay_t<H>;
    if constexpr (sizeof(Impl<T>) <= sizeof(buf_) && alignof(Impl<T>) <= alignof(std::max_align_t) &&
                  std::is_nothrow_move_constructible_v<T>) {
      p_ = new (buf_) Impl<T>(std::forward<H>(h));
    } else {
      p_ = new Impl<T>(std::forward<H>(h));
      heap_ = true;
    }
  }
  ErasedHandler(ErasedHandler&& o) noexcept { Take(o); }
  ErasedHandler& operator=(ErasedHandler&& o) noexcept {
    if (this != &o) {
      Reset();
      Take(o);
    }
    return *this;
  }
  ErasedHandler(const ErasedHandler&) = delete;
  ErasedHandler& operator=(const ErasedHandler&) = delete;
  ~ErasedHandler() { Reset(); }

  void operator()(boost::beast::error_code ec, std::size_t n) {
    // Moved out first: the call may end what holds this handler.
    ErasedHandler self(std::move(*this));
    self.p_->Call(ec, n);
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void Call(boost::beast::error_code ec, std::size_t n) = 0;
    virtual Base* MoveTo(void* buf) noexcept = 0;
  };
  template <class H>
  struct Impl final : Base {
    explicit Impl(H&& h) : h(std::move(h)) {}
    explicit Impl(const H& h) : h(h) {}
    void Call(boost::beast::error_code ec, std::size_t n) override { std::move(h)(ec, n); }
    Base* MoveTo(void* buf) noexcept override { return new (buf) Impl(std::move(h)); }
    H h;
  };
  void Take(ErasedHandler& o) noexcept {
    if (o.p_ == nullptr) return;
    if (o.heap_) {
      p_ = o.p_;
      heap_ = true;
    } else {
      p_ = o.p_->MoveTo(buf_);
      o.p_->~Base();
    }
    o.p_ = nullptr;
    o.heap_ = false;
  }
  void Reset() noexcept {
    if (p_ == nullptr) return;
    if (heap_) {
      delete p_;
    } else {
      p_->~Base();
    }
    p_ = nullptr;
    heap_ = false;
  }
  alignas(std::max_align_t) unsigned char buf_[64];
  Base* p_ = nullptr;
  bool heap_ = false;
};

class StreamOps {
 public:
  virtual ~StreamOps() = default;
  virtual anynet::any_io_executor Executor() = 0;
  virtual anynet::ip::tcp::socket& Socket() = 0;
  // TLS handshake as server or client; plain streams complete at once.
  virtual void Handshake(bool server, ErasedHandler h) = 0;
  virtual void ReadSome(anynet::mutable_buffer b, ErasedHandler h) = 0;
  virtual void WriteSome(anynet::const_buffer b, ErasedHandler h) = 0;
  // WriteSome whose completion runs on the plain context, not on the
  // stream's strand: for a handler that holds the strand and waits for the
  // write (nothing else may use the stream meanwhile).
  virtual void WriteSomeOffStrand(anynet::const_buffer b, ErasedHandler h) = 0;
  // With `on`, ReadSome and WriteSome complete on the plain context below
  // the stream's executor instead of on that executor (a strand): for a user
  // that keeps its operations in order itself, one at a time (the HTTP
  // session), so that a completion costs no pass through the strand.
  virtual void CompleteOnContext(bool on) = 0;
  // Ends the transport politely (TLS close notify within 2 s, TCP shutdown),
  // then closes the socket.
  virtual void Teardown(ErasedHandler h) = 0;
  virtual void Close() = 0;
  // True for a plain TCP stream (its socket may be read directly).
  virtual bool Plain() const = 0;
  // Time limit for the operations that follow; zero or less for none.
  virtual void ExpiresAfter(std::chrono::steady_clock::duration d) = 0;
};

class AnyStream {
 public:
  using executor_type = anynet::any_io_executor;

  explicit AnyStream(std::unique_ptr<StreamOps> ops) : ops_(std::move(ops)) {}

  executor_type get_executor() noexcept { return ops_->Executor(); }
  void close() { ops_->Close(); }
  StreamOps& ops() { return *ops_; }

  // A partial read or write is allowed, so only the first non-empty buffer of
  // a sequence is used.
  template <class MutableBufferSequence, class Handler>
  auto async_read_some(const MutableBufferSequence& buffers, Handler&& handler) {
    return anynet::async_initiate<Handler, void(boost::beast::error_code, std::size_t)>(
        [this](auto h, anynet::mutable_buffer b) { ops_->ReadSome(b, ErasedHandler(std::move(h))); },
        handler, First<anynet::mutable_buffer>(buffers));
  }

  template <class ConstBufferSequence, class Handler>
  auto async_write_some(const ConstBufferSequence& buffers, Handler&& handler) {
    return anynet::async_initiate<Handler, void(boost::beast::error_code, std::size_t)>(
        [this](auto h, anynet::const_buffer b) { ops_->WriteSome(b, ErasedHandler(std::move(h))); },
        handler, First<anynet::const_buffer>(buffers));
  }

 private:
  template <class Buffer, class Sequence>
  static Buffer First(const Sequence& s) {
    for (auto it = anynet::buffer_sequence_begin(s); it != anynet::buffer_sequence_end(s); ++it) {
      Buffer b(*it);
      if (b.size() > 0) return b;
    }
    return Buffer();
  }

  std::unique_ptr<StreamOps> ops_;
};

// Found by argument-dependent lookup when the WebSocket stream closes.
template <class Handler>
void async_teardown(boost::beast::role_type, AnyStream& s, Handler&& handler) {
  s.ops().Teardown(ErasedHandler([h = std::forward<Handler>(handler)](
                                           boost::beast::error_code ec, std::size_t) mutable {
    std::move(h)(ec);
  }));
}

// Found by argument-dependent lookup when Beast drops the connection.
inline void beast_close_socket(AnyStream& s) { s.close(); }

inline void teardown(boost::beast::role_type, AnyStream& s, boost::beast::error_code& ec) {
  s.close();
  ec = {};
}

// The plain context of a stream whose executor is a strand of it.
anynet::io_context::executor_type PlainExecutor(const anynet::any_io_executor& ex);

// The reads and writes of a transport, on the byte stream that Derived's
// Next() returns: completing on that stream's executor, or on the plain
// context below it (CompleteOnContext, WriteSomeOffStrand).
template <class Derived>
class StreamByteOps : public StreamOps {
 public:
  void ReadSome(anynet::mutable_buffer b, ErasedHandler h) override {
    if (context_) return Next().async_read_some(b, anynet::bind_executor(*context_, std::move(h)));
    Next().async_read_some(b, std::move(h));
  }
  void WriteSome(anynet::const_buffer b, ErasedHandler h) override {
    if (context_) return Next().async_write_some(b, anynet::bind_executor(*context_, std::move(h)));
    Next().async_write_some(b, std::move(h));
  }
  void WriteSomeOffStrand(anynet::const_buffer b, ErasedHandler h) override {
    Next().async_write_some(b, anynet::bind_executor(PlainExecutor(Next().get_executor()), std::move(h)));
  }
  void CompleteOnContext(bool on) override {
    if (on) {
      context_.emplace(PlainExecutor(Next().get_executor()));
    } else {
      context_.reset();
    }
  }

 private:
  auto& Next() { return static_cast<Derived&>(*this).Next(); }
  std::optional<anynet::io_context::executor_type> context_;
};

// The transports.
AnyStream PlainStream(anynet::ip::tcp::socket&& socket);
// TLS on `socket` with the context; for a client `host` names the server for
// SNI and, with `verify`, for the certificate check.
AnyStream TlsStream(anynet::ip::tcp::socket&& socket, anynet::ssl::context& tls, bool server,
                    const std::string& host = {}, bool verify = false);

}  // namespace platform::web::detail
