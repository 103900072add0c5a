// Beast WebSocket client for tests, over the type-erased byte stream of the
// web server (plain or TLS), so that Beast's WebSocket code is compiled once.
#include "ws_client.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "ws_transport.h"

namespace zeltest {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

using platform::web::detail::AnyStream;
using platform::web::detail::WsTransport;

class Client final : public WsClient {
 public:
  explicit Client(const WsDialOptions& o) : opts_(o) {
    if (opts_.tls && !opts_.caFile.empty()) {
      sslctx_.load_verify_file(opts_.caFile);
      sslctx_.set_verify_mode(ssl::verify_peer);
    }
  }

  ~Client() override {
    Abort();
    work_.reset();
    ioc_.stop();
    if (thread_.joinable()) thread_.join();
  }

  zel::Error Dial(uint16_t port, const std::string& target) {
    beast::error_code result = net::error::would_block;
    websocket::response_type res;
    beast::tcp_stream tcpStream(ioc_);
    tcpStream.expires_after(opts_.timeout);
    tcpStream.async_connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), [&](beast::error_code ec) {
      if (ec) {
        result = ec;
        return;
      }
      tcpStream.expires_never();
      auto ep = tcpStream.socket().local_endpoint();
      local_ = ep.address().to_string() + ":" + std::to_string(ep.port());
      tcp::socket socket = tcpStream.release_socket();
      ws_.emplace(opts_.tls ? platform::web::detail::TlsStream(std::move(socket), sslctx_, false)
                            : platform::web::detail::PlainStream(std::move(socket)),
                  opts_.tls);
      if (!opts_.tls) return Upgrade(res, target, result);
      auto& ops = ws_->next_layer().stream().ops();
      ops.ExpiresAfter(opts_.timeout);
      ops.Handshake(false, platform::web::detail::ErasedHandler([&](beast::error_code ec2, size_t) {
                      ws_->next_layer().stream().ops().ExpiresAfter({});
                      if (ec2) {
                        result = ec2;
                        return;
                      }
                      Upgrade(res, target, result);
                    }));
    });
    ioc_.run_for(opts_.timeout + std::chrono::seconds(1));
    ioc_.restart();
    if (result == net::error::would_block) return zel::Error("dial: timeout");
    if (result) {
      if (result == websocket::error::upgrade_declined) {
        return zel::Error("dial: status " + std::to_string(res.result_int()));
      }
      return zel::Error("dial: " + result.message());
    }
    websocket::stream_base::timeout t{};
    t.handshake_timeout = websocket::stream_base::none();
    t.idle_timeout = websocket::stream_base::none();
    t.keep_alive_pings = false;
    ws_->set_option(t);
    work_.emplace(net::make_work_guard(ioc_));
    thread_ = std::thread([this] { ioc_.run(); });
    if (opts_.readMessages) net::post(ioc_, [this] { ReadNext(); });
    return {};
  }

  zel::Error Send(std::string_view data, bool text) override {
    std::lock_guard sendLock(sendMu_);
    auto done = std::make_shared<std::promise<beast::error_code>>();
    auto fut = done->get_future();
    auto payload = std::make_shared<std::string>(data);
    net::post(ioc_, [this, done, payload, text] {
      ws_->text(text);
      ws_->async_write(net::buffer(*payload),
                      [done, payload](beast::error_code ec, size_t) { done->set_value(ec); });
    });
    if (fut.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      return zel::Error("send: timeout");
    }
    beast::error_code ec = fut.get();
    return ec ? zel::Error("send: " + ec.message()) : zel::Error();
  }

  zel::Result<std::string> Read(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, timeout, [&] { return !msgs_.empty() || closed_; });
    if (!msgs_.empty()) {
      std::string m = std::move(msgs_.front());
      msgs_.pop_front();
      return m;
    }
    if (closed_) return zel::Error("closed: " + reason_);
    return zel::Error("timeout");
  }

  size_t Pending() override {
    std::lock_guard lock(mu_);
    return msgs_.size();
  }

  void Close() override {
    auto done = std::make_shared<std::promise<void>>();
    auto fut = done->get_future();
    net::post(ioc_, [this, done] {
      ws_->async_close(websocket::close_code::normal,
                      [done](beast::error_code) { done->set_value(); });
    });
    (void)fut.wait_for(std::chrono::seconds(3));
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(3), [&] { return closed_ || !opts_.readMessages; });
  }

  void Abort() override {
    auto done = std::make_shared<std::promise<void>>();
    auto fut = done->get_future();
    net::post(ioc_, [this, done] {
      if (ws_) ws_->next_layer().close();
      done->set_value();
    });
    if (thread_.joinable()) (void)fut.wait_for(std::chrono::seconds(3));
  }

  bool Closed() override {
    std::lock_guard lock(mu_);
    return closed_;
  }
  int CloseCode() override {
    std::lock_guard lock(mu_);
    return closeCode_;
  }
  std::string LocalAddr() override { return local_; }

 private:
  void Upgrade(websocket::response_type& res, const std::string& target, beast::error_code& result) {
    websocket::stream_base::timeout t{};
    t.handshake_timeout = opts_.timeout;
    t.idle_timeout = websocket::stream_base::none();
    t.keep_alive_pings = false;
    ws_->set_option(t);
    auto headers = opts_.headers;
    ws_->set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
      for (const auto& [k, v] : headers) req.set(k, v);
    }));
    ws_->async_handshake(res, "127.0.0.1", target,
                        [&result](beast::error_code ec2) { result = ec2; });
  }

  void ReadNext() {
    ws_->async_read(buf_, [this](beast::error_code ec, size_t) {
      std::lock_guard lock(mu_);
      if (ec) {
        closed_ = true;
        reason_ = ec.message();
        closeCode_ = ws_->reason().code;
        cv_.notify_all();
        return;
      }
      msgs_.push_back(beast::buffers_to_string(buf_.data()));
      buf_.consume(buf_.size());
      cv_.notify_all();
      net::post(ioc_, [this] { ReadNext(); });
    });
  }

  WsDialOptions opts_;
  net::io_context ioc_;
  ssl::context sslctx_{ssl::context::tlsv12_client};
  std::optional<websocket::stream<WsTransport>> ws_;  // once connected
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work_;
  std::thread thread_;
  beast::flat_buffer buf_;
  std::mutex sendMu_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> msgs_;
  bool closed_ = false;
  std::string reason_;
  int closeCode_ = 0;
  std::string local_;
};

}  // namespace

zel::Result<std::unique_ptr<WsClient>> WsClient::Dial(uint16_t port, const std::string& target,
                                                      WsDialOptions options) {
  auto c = std::make_unique<Client>(options);
  if (zel::Error err = c->Dial(port, target)) return err;
  return std::unique_ptr<WsClient>(std::move(c));
}

std::pair<std::string, std::string> MakeTestCertificate(const std::string& dir) {
  const std::string cert = dir + "/server.crt";
  const std::string key = dir + "/server.key";
  const std::string cmd =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
      key + "' -out '" + cert + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return {};
  return {cert, key};
}

}  // namespace zeltest
