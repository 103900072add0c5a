// The client connection: one Beast WebSocket stream over plain TCP or TLS,
// driven by asynchronous operations on a strand of the shared network
// context; callbacks go to a strand of the callback pool.
#include "platform/ws/ws.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

namespace platform::ws {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// The network threads and the callback pool, made at first use and kept for
// the life of the process.
struct Engine {
  net::io_context ioc;
  net::executor_work_guard<net::io_context::executor_type> work{ioc.get_executor()};
  net::thread_pool callbacks{4};
  std::vector<std::thread> threads;
  Engine() {
    for (int i = 0; i < 2; ++i) threads.emplace_back([this] { ioc.run(); });
    for (auto& t : threads) t.detach();
  }
};
Engine& TheEngine() {
  static Engine* e = new Engine;  // never destroyed: connections may outlive main's objects
  return *e;
}

struct Url {
  bool secure = false;
  std::string host, port, target;
};

zel::Result<Url> ParseUrl(const std::string& url) {
  Url u;
  std::string_view rest(url);
  if (rest.starts_with("ws://")) {
    rest.remove_prefix(5);
  } else if (rest.starts_with("wss://")) {
    u.secure = true;
    rest.remove_prefix(6);
  } else {
    return zel::Error("malformed ws or wss url");
  }
  auto slash = rest.find('/');
  std::string_view hostport = rest.substr(0, slash);
  u.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  auto colon = hostport.rfind(':');
  if (colon == std::string_view::npos) {
    u.host = std::string(hostport);
    u.port = u.secure ? "443" : "80";
  } else {
    u.host = std::string(hostport.substr(0, colon));
    u.port = std::string(hostport.substr(colon + 1));
  }
  if (u.host.empty() || u.port.empty()) return zel::Error("malformed ws or wss url");
  return u;
}

// The texts of the usual causes, so that callers can tell a closed connection.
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

std::string AddrText(const tcp::endpoint& ep) { return ep.address().to_string() + ":" + std::to_string(ep.port()); }

template <class Stream>
class ConnImpl final : public Conn, public std::enable_shared_from_this<ConnImpl<Stream>> {
 public:
  template <class... Args>
  ConnImpl(std::shared_ptr<void> keep, net::strand<net::io_context::executor_type> strand, Handlers handlers,
           size_t readAhead, Args&&... args)
      : keep_(std::move(keep)),
        strand_(strand),
        cb_(net::make_strand(TheEngine().callbacks.get_executor())),
        ws_(std::forward<Args>(args)...),
        handlers_(std::move(handlers)),
        onPing_(std::move(handlers_.onPing)),
        readAhead_(readAhead ? readAhead : 64) {}

  Stream& ws() { return ws_; }
  void SetAddrs(std::string local, std::string remote) {
    local_ = std::move(local);
    remote_ = std::move(remote);
  }

  // Once the handshake is done: install the ping hook and start reading.
  void Start() {
    std::weak_ptr<ConnImpl> weak = this->shared_from_this();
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
    net::dispatch(strand_, [self = this->shared_from_this()] { self->Read(); });
  }

  zel::Error Send(std::string data, bool binary) override {
    if (closed_) return zel::Error("websocket: use of closed network connection");
    net::post(strand_, [self = this->shared_from_this(), d = std::move(data), binary]() mutable {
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
    net::post(strand_, [self = this->shared_from_this(), d = std::move(data), binary, done]() mutable {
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
    net::post(strand_, [self = this->shared_from_this()] { self->StartClose(); });
  }
  bool Closed() const override { return closed_; }
  std::string LocalAddr() const override { return local_; }
  std::string RemoteAddr() const override { return remote_; }

 private:
  void Read() {
    if (finished_ || reading_) return;
    if (pending_ >= readAhead_) {
      paused_ = true;
      return;
    }
    reading_ = true;
    ws_.async_read(buf_, net::bind_executor(strand_, [self = this->shared_from_this()](
                                                         beast::error_code ec, size_t) { self->OnRead(ec); }));
  }

  void OnRead(beast::error_code ec) {
    reading_ = false;
    if (ec) return Finish(Describe(ec, "read", ws_.reason().code, std::string(ws_.reason().reason.c_str())));
    Message m{ws_.got_binary(), beast::buffers_to_string(buf_.data())};
    buf_.consume(buf_.size());
    ++pending_;
    net::post(cb_, [self = this->shared_from_this(), m = std::move(m)]() mutable {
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
                    net::bind_executor(strand_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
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
                    net::bind_executor(strand_, [self = this->shared_from_this()](beast::error_code) {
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
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    net::post(cb_, [self = this->shared_from_this(), info = std::move(info)] {
      if (self->handlers_.onClose) self->handlers_.onClose(info);
      self->handlers_ = {};  // nothing runs after onClose; breaks cycles through the callbacks
    });
  }

  std::shared_ptr<void> keep_;  // the TLS context the stream uses
  net::strand<net::io_context::executor_type> strand_;
  net::strand<net::thread_pool::executor_type> cb_;
  Stream ws_;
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

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// Runs the steps of a dial on the connection's strand; the caller waits on
// the future.
template <class Impl>
struct Dialer : std::enable_shared_from_this<Dialer<Impl>> {
  std::shared_ptr<Impl> conn;
  tcp::resolver resolver;
  Url url;
  DialOptions opts;
  std::promise<zel::Error> done;
  std::atomic<bool> answered{false};

  Dialer(std::shared_ptr<Impl> c, Url u, DialOptions o, net::strand<net::io_context::executor_type> s)
      : conn(std::move(c)), resolver(s), url(std::move(u)), opts(std::move(o)) {}

  void Answer(zel::Error e) {
    if (!answered.exchange(true)) done.set_value(std::move(e));
  }
  zel::Error Fail(const char* what, const beast::error_code& ec) {
    CloseInfo info = Describe(ec, what, 0, {});
    if (info.text.starts_with(what)) return zel::Error(info.text);
    return zel::Error(std::string(what) + ": " + info.text);
  }

  auto& tcpLayer() { return beast::get_lowest_layer(conn->ws()); }

  void Run() {
    resolver.async_resolve(url.host, url.port, [self = this->shared_from_this()](beast::error_code ec, auto results) {
      if (ec) return self->Answer(self->Fail("dial tcp", ec));
      self->tcpLayer().expires_after(self->opts.connectTimeout);
      self->tcpLayer().async_connect(results, [self](beast::error_code ec, const tcp::endpoint&) {
        if (ec) return self->Answer(self->Fail("dial tcp", ec));
        beast::error_code e1, e2;
        auto& sock = self->tcpLayer().socket();
        // The connection is this process's own: a program it starts never
        // holds it (Asio opens sockets without close-on-exec).
        (void)::fcntl(sock.native_handle(), F_SETFD, FD_CLOEXEC);
        self->conn->SetAddrs(AddrText(sock.local_endpoint(e1)), AddrText(sock.remote_endpoint(e2)));
        self->tcpLayer().expires_after(self->opts.handshakeTimeout);
        self->Tls();
      });
    });
  }

  void Tls() {
    if constexpr (std::is_same_v<Impl, ConnImpl<TlsWs>>) {
      auto& ssl = conn->ws().next_layer();
      bool isIp = false;
      {
        beast::error_code ec;
        net::ip::make_address(url.host, ec);
        isIp = !ec;
      }
      if (!isIp) SSL_set_tlsext_host_name(ssl.native_handle(), url.host.c_str());
      // A pinned certificate is checked by the context's callback alone.
      if (opts.pinnedCertFile.empty()) ssl.set_verify_callback(net::ssl::host_name_verification(url.host));
      ssl.async_handshake(net::ssl::stream_base::client, [self = this->shared_from_this()](beast::error_code ec) {
        if (ec) return self->Answer(self->Fail("tls", ec));
        self->Upgrade();
      });
    } else {
      Upgrade();
    }
  }

  void Upgrade() {
    std::string host = url.host + ":" + url.port;
    conn->ws().async_handshake(host, url.target, [self = this->shared_from_this()](beast::error_code ec) {
      if (ec) return self->Answer(self->Fail("websocket: handshake", ec));
      self->tcpLayer().expires_never();
      self->conn->Start();
      self->Answer({});
    });
  }
};

template <class Impl, class... Args>
zel::Result<std::shared_ptr<Conn>> DialWith(const Url& url, const DialOptions& options, Handlers handlers,
                                            std::shared_ptr<void> keep, Args&&... args) {
  auto strand = net::make_strand(TheEngine().ioc.get_executor());
  auto conn = std::make_shared<Impl>(std::move(keep), strand, std::move(handlers), options.readAhead, strand,
                                     std::forward<Args>(args)...);
  auto dialer = std::make_shared<Dialer<Impl>>(conn, url, options, strand);
  auto fut = dialer->done.get_future();
  net::post(strand, [dialer] { dialer->Run(); });
  zel::Error err = fut.get();
  if (err) {
    net::post(strand, [conn] {
      beast::error_code ignored;
      beast::get_lowest_layer(conn->ws()).socket().close(ignored);
    });
    return err;
  }
  return std::shared_ptr<Conn>(conn);
}

// The first certificate of a PEM file.
zel::Result<std::shared_ptr<X509>> LoadPinned(const std::string& path) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(path.c_str(), "r"), &BIO_free);
  if (!bio) return zel::Error("open " + path + ": " + std::strerror(errno));
  X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
  if (cert == nullptr) return zel::Error(path + ": no PEM certificate");
  return std::shared_ptr<X509>(cert, &X509_free);
}

}  // namespace

zel::Result<std::shared_ptr<Conn>> Dial(const std::string& url, const DialOptions& options, Handlers handlers) {
  auto u = ParseUrl(url);
  if (!u.ok()) return zel::Error(url + ": " + u.error().Text());
  zel::Result<std::shared_ptr<Conn>> res;
  if (!u->secure) {
    res = DialWith<ConnImpl<PlainWs>>(*u, options, std::move(handlers), nullptr);
  } else {
    // A context per connection: its trust is the connection's.
    auto tls = std::make_shared<net::ssl::context>(net::ssl::context::tls_client);
    tls->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                     net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 | net::ssl::context::no_tlsv1_1);
    tls->set_verify_mode(net::ssl::verify_peer);
    if (!options.pinnedCertFile.empty()) {
      auto pinned = LoadPinned(options.pinnedCertFile);
      if (!pinned.ok()) return zel::Error(url + ": tls: loading the pinned certificate: " + pinned.error().Text());
      // The chain and the name do not count: the leaf must be the pinned one.
      tls->set_verify_callback([cert = *pinned](bool, net::ssl::verify_context& ctx) {
        X509_STORE_CTX* store = ctx.native_handle();
        if (X509_STORE_CTX_get_error_depth(store) != 0) return true;
        X509* leaf = X509_STORE_CTX_get_current_cert(store);
        return leaf != nullptr && X509_cmp(leaf, cert.get()) == 0;
      });
    } else {
      beast::error_code ec;
      if (!options.trust.caFile.empty()) tls->load_verify_file(options.trust.caFile, ec);
      if (!ec && !options.trust.caPath.empty()) tls->add_verify_path(options.trust.caPath, ec);
      if (!ec && options.trust.caFile.empty() && options.trust.caPath.empty()) tls->set_default_verify_paths(ec);
      if (ec) return zel::Error(url + ": tls: loading trusted certificates: " + ec.message());
      X509_VERIFY_PARAM_set_flags(SSL_CTX_get0_param(tls->native_handle()), X509_V_FLAG_PARTIAL_CHAIN);
    }
    res = DialWith<ConnImpl<TlsWs>>(*u, options, std::move(handlers), tls, *tls);
  }
  if (!res.ok()) return zel::Error(url + ": " + res.error().Text());
  return res;
}

}  // namespace platform::ws
