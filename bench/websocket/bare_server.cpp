// The broadcast benchmark's bare comparison: a Beast server whose sessions
// each keep a write queue.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "broadcast_parts.h"

namespace wsbench {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

struct BareServer::Impl {
  Impl() : acceptor_(ioc_, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)) {
    Accept();
    for (int t = 0; t < 2; ++t) threads_.emplace_back([this] { ioc_.run(); });
  }
  ~Impl() {
    ioc_.stop();
    for (auto& t : threads_) t.join();
  }
  uint16_t Port() const { return acceptor_.local_endpoint().port(); }
  size_t Sessions() {
    std::lock_guard lock(mu_);
    return sessions_.size();
  }
  void Broadcast(std::string_view data) {
    auto msg = std::make_shared<const std::string>(data);
    std::lock_guard lock(mu_);
    for (auto& s : sessions_) s->Send(msg);
  }

  struct Session : std::enable_shared_from_this<Session> {
    // The socket was accepted on a strand, which the stream's handlers keep.
    explicit Session(tcp::socket s) : ws(std::move(s)) {}
    void Send(std::shared_ptr<const std::string> m) {
      net::post(ws.get_executor(), [self = shared_from_this(), m] {
        self->queue.push_back(m);
        if (self->queue.size() == 1) self->WriteNext();
      });
    }
    void WriteNext() {
      ws.binary(true);
      ws.async_write(net::buffer(*queue.front()),
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                       if (ec) return;
                       self->queue.pop_front();
                       if (!self->queue.empty()) self->WriteNext();
                     });
    }
    websocket::stream<beast::tcp_stream> ws;
    std::deque<std::shared_ptr<const std::string>> queue;
  };

  void Accept() {
    acceptor_.async_accept(net::make_strand(ioc_), [this](beast::error_code ec, tcp::socket s) {
      if (ec) return;
      auto session = std::make_shared<Session>(std::move(s));
      session->ws.async_accept([this, session](beast::error_code ec2) {
        if (ec2) return;
        std::lock_guard lock(mu_);
        sessions_.push_back(session);
      });
      Accept();
    });
  }

  net::io_context ioc_;
  tcp::acceptor acceptor_;
  std::vector<std::thread> threads_;
  std::mutex mu_;
  std::vector<std::shared_ptr<Session>> sessions_;
};

BareServer::BareServer() : impl_(std::make_unique<Impl>()) {}
BareServer::~BareServer() = default;
uint16_t BareServer::Port() const { return impl_->Port(); }
size_t BareServer::Sessions() { return impl_->Sessions(); }
void BareServer::Broadcast(std::string_view data) { impl_->Broadcast(data); }

}  // namespace wsbench
