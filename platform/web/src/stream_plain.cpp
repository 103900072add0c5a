// Plain TCP behind AnyStream.
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "any_stream.h"

namespace platform::web::detail {

namespace {

namespace beast = boost::beast;

class PlainOps : public StreamOps {
 public:
  explicit PlainOps(anynet::ip::tcp::socket&& s) : s_(std::move(s)) {}
  anynet::any_io_executor Executor() override { return s_.get_executor(); }
  anynet::ip::tcp::socket& Socket() override { return s_.socket(); }
  void Handshake(bool, ErasedHandler h) override {
    anynet::post(s_.get_executor(), [h = std::move(h)]() mutable { h({}, 0); });
  }
  void ReadSome(anynet::mutable_buffer b, ErasedHandler h) override {
    s_.async_read_some(b, std::move(h));
  }
  void WriteSome(anynet::const_buffer b, ErasedHandler h) override {
    s_.async_write_some(b, std::move(h));
  }
  void WriteSomeOffStrand(anynet::const_buffer b, ErasedHandler h) override {
    s_.async_write_some(b, anynet::bind_executor(PlainExecutor(s_.get_executor()), std::move(h)));
  }
  void Teardown(ErasedHandler h) override {
    beast::error_code ec;
    s_.socket().shutdown(anynet::ip::tcp::socket::shutdown_send, ec);
    s_.close();
    anynet::post(s_.get_executor(), [h = std::move(h)]() mutable { h({}, 0); });
  }
  void Close() override { s_.close(); }
  void ExpiresAfter(std::chrono::steady_clock::duration d) override {
    if (d.count() > 0) {
      s_.expires_after(d);
    } else {
      s_.expires_never();
    }
  }

 private:
  beast::tcp_stream s_;
};

}  // namespace

anynet::io_context::executor_type PlainExecutor(const anynet::any_io_executor& ex) {
  auto& ctx = anynet::query(ex, anynet::execution::context);
  return static_cast<anynet::io_context&>(ctx).get_executor();
}

AnyStream PlainStream(anynet::ip::tcp::socket&& socket) {
  return AnyStream(std::make_unique<PlainOps>(std::move(socket)));
}

}  // namespace platform::web::detail
