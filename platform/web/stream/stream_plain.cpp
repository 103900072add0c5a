// Plain TCP behind AnyStream: the socket itself, with a timer only while a
// time limit is set.
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/steady_timer.hpp>
#include <optional>

#include "any_stream.h"

namespace platform::web::detail {

namespace {

namespace beast = boost::beast;
using tcp = anynet::ip::tcp;

class PlainOps : public StreamByteOps<PlainOps> {
 public:
  explicit PlainOps(tcp::socket&& s) : s_(std::move(s)) {}
  tcp::socket& Next() { return s_; }
  anynet::any_io_executor Executor() override { return s_.get_executor(); }
  tcp::socket& Socket() override { return s_; }
  void Handshake(bool, ErasedHandler h) override {
    anynet::post(s_.get_executor(), [h = std::move(h)]() mutable { h({}, 0); });
  }
  void Teardown(ErasedHandler h) override {
    beast::error_code ec;
    s_.shutdown(tcp::socket::shutdown_send, ec);
    Close();
    anynet::post(s_.get_executor(), [h = std::move(h)]() mutable { h({}, 0); });
  }
  bool Plain() const override { return true; }
  void Close() override {
    beast::error_code ec;
    s_.close(ec);
    if (timer_) timer_->cancel();
  }
  void ExpiresAfter(std::chrono::steady_clock::duration d) override {
    if (d.count() <= 0) {
      if (timer_) timer_->cancel();
      return;
    }
    // On expiry the socket closes and the operations in progress end with an
    // error (as with Beast's stream). The stream ends on its own executor, as
    // the handler runs, so the flag tells the handler whether it is still there.
    if (!timer_) timer_.emplace(s_.get_executor());
    timer_->expires_after(d);
    timer_->async_wait([this, gone = gone_](beast::error_code ec) {
      if (ec || *gone) return;
      beast::error_code ignored;
      s_.close(ignored);
    });
  }
  ~PlainOps() override {
    *gone_ = true;
    if (timer_) timer_->cancel();
  }

 private:
  tcp::socket s_;
  std::optional<anynet::steady_timer> timer_;
  std::shared_ptr<bool> gone_ = std::make_shared<bool>(false);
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
