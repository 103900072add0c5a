// A byte stream with the operations behind a small virtual interface, so that
// the WebSocket stream template is compiled once (ws.cpp) for plain and TLS
// connections alike; each transport adds only its read, write and teardown
// (ws_plain.cpp, ws_tls.cpp).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/role.hpp>
#include <memory>
#include <utility>

namespace platform::web::detail {

namespace anynet = boost::asio;

// A move-only completion handler with its type erased.
class ErasedHandler {
 public:
  ErasedHandler() = default;
  template <class H>
  explicit ErasedHandler(H&& h) : p_(std::make_unique<Impl<std::decay_t<H>>>(std::forward<H>(h))) {}
  void operator()(boost::beast::error_code ec, std::size_t n) {
    auto p = std::move(p_);
    p->Call(ec, n);
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void Call(boost::beast::error_code ec, std::size_t n) = 0;
  };
  template <class H>
  struct Impl : Base {
    explicit Impl(H&& h) : h(std::move(h)) {}
    void Call(boost::beast::error_code ec, std::size_t n) override { std::move(h)(ec, n); }
    H h;
  };
  std::unique_ptr<Base> p_;
};

class StreamOps {
 public:
  virtual ~StreamOps() = default;
  virtual anynet::any_io_executor Executor() = 0;
  virtual void ReadSome(anynet::mutable_buffer b, ErasedHandler h) = 0;
  virtual void WriteSome(anynet::const_buffer b, ErasedHandler h) = 0;
  // Ends the transport politely (TLS close notify, TCP shutdown), then closes.
  virtual void Teardown(boost::beast::role_type role, ErasedHandler h) = 0;
  virtual void Close() = 0;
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
void async_teardown(boost::beast::role_type role, AnyStream& s, Handler&& handler) {
  s.ops().Teardown(role, ErasedHandler([h = std::forward<Handler>(handler)](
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

}  // namespace platform::web::detail
