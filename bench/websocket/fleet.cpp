// The broadcast benchmark's clients: plain Beast WebSocket streams on three
// threads, each read counted by the message's sequence number.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <cstring>
#include <thread>
#include <vector>

#include "broadcast_parts.h"

namespace wsbench {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

struct Fleet::Impl {
  Impl(uint16_t port, int n) : counts_(1 << 16) {
    for (auto& c : counts_) c = 0;
    for (int i = 0; i < n; ++i) {
      auto ws = std::make_unique<websocket::stream<beast::tcp_stream>>(ioc_);
      beast::get_lowest_layer(*ws).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
      ws->handshake("127.0.0.1", "/ws");
      streams_.push_back(std::move(ws));
    }
    bufs_.resize(n);
    for (int i = 0; i < n; ++i) Read(i);
    for (int t = 0; t < 3; ++t) threads_.emplace_back([this] { ioc_.run(); });
  }
  ~Impl() {
    for (auto& s : streams_) {
      net::post(ioc_, [&s] {
        beast::error_code ec;
        beast::get_lowest_layer(*s).socket().close(ec);
      });
    }
    ioc_.stop();
    for (auto& t : threads_) t.join();
  }
  std::atomic<int>& Count(uint64_t seq) { return counts_[seq & 0xFFFF]; }

  void Read(int i) {
    streams_[i]->async_read(bufs_[i], [this, i](beast::error_code ec, size_t) {
      if (ec) return;
      uint64_t seq = 0;
      auto data = bufs_[i].cdata();
      std::memcpy(&seq, data.data(), sizeof seq);
      Count(seq).fetch_add(1, std::memory_order_relaxed);
      bufs_[i].consume(bufs_[i].size());
      Read(i);
    });
  }

  net::io_context ioc_;
  std::vector<std::unique_ptr<websocket::stream<beast::tcp_stream>>> streams_;
  std::vector<beast::flat_buffer> bufs_;
  std::vector<std::atomic<int>> counts_;
  std::vector<std::thread> threads_;
};

Fleet::Fleet(uint16_t port, int n) : impl_(std::make_unique<Impl>(port, n)) {}
Fleet::~Fleet() = default;
std::atomic<int>& Fleet::Count(uint64_t seq) { return impl_->Count(seq); }

}  // namespace wsbench
