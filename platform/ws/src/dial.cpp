// Dialling: the URL, the TLS context with its trust, the TCP connect within
// its time limit; the handshakes follow in conn.cpp.
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <fcntl.h>
#include <cerrno>
#include <cstring>
#include <future>
#include <optional>

#include "conn.h"

namespace platform::ws {

namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;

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

std::string AddrText(const tcp::endpoint& ep) { return ep.address().to_string() + ":" + std::to_string(ep.port()); }

// Resolves and connects on the strand; the caller waits on `done`.
struct Connector : std::enable_shared_from_this<Connector> {
  tcp::resolver resolver;
  beast::tcp_stream stream;
  std::optional<tcp::socket> socket;  // once connected
  std::string local, remote;
  std::promise<zel::Error> done;

  explicit Connector(detail::Strand s) : resolver(s), stream(s) {}

  void Run(const Url& url, std::chrono::milliseconds timeout) {
    resolver.async_resolve(url.host, url.port, [self = shared_from_this(), timeout](beast::error_code ec,
                                                                                   tcp::resolver::results_type r) {
      if (ec) return self->done.set_value(detail::Fail("dial tcp", ec));
      self->stream.expires_after(timeout);
      self->stream.async_connect(r, [self](beast::error_code ec, const tcp::endpoint&) {
        if (ec) return self->done.set_value(detail::Fail("dial tcp", ec));
        self->stream.expires_never();
        // The connection is this process's own: a program it starts never
        // holds it (Asio opens sockets without close-on-exec).
        (void)::fcntl(self->stream.socket().native_handle(), F_SETFD, FD_CLOEXEC);
        beast::error_code e1, e2;
        self->local = AddrText(self->stream.socket().local_endpoint(e1));
        self->remote = AddrText(self->stream.socket().remote_endpoint(e2));
        self->socket.emplace(self->stream.release_socket());
        self->done.set_value({});
      });
    });
  }
};

// The first certificate of a PEM file.
zel::Result<std::shared_ptr<X509>> LoadPinned(const std::string& path) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(path.c_str(), "r"), &BIO_free);
  if (!bio) return zel::Error("open " + path + ": " + std::strerror(errno));
  X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
  if (cert == nullptr) return zel::Error(path + ": no PEM certificate");
  return std::shared_ptr<X509>(cert, &X509_free);
}

// A context per connection: its trust is the connection's.
zel::Result<std::shared_ptr<net::ssl::context>> ClientContext(const DialOptions& options) {
  auto tls = std::make_shared<net::ssl::context>(net::ssl::context::tls_client);
  tls->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                   net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 | net::ssl::context::no_tlsv1_1);
  tls->set_verify_mode(net::ssl::verify_peer);
  if (!options.pinnedCertFile.empty()) {
    auto pinned = LoadPinned(options.pinnedCertFile);
    if (!pinned.ok()) return zel::Error("tls: loading the pinned certificate: " + pinned.error().Text());
    // The chain and the name do not count: the leaf must be the pinned one.
    tls->set_verify_callback([cert = *pinned](bool, net::ssl::verify_context& ctx) {
      X509_STORE_CTX* store = ctx.native_handle();
      if (X509_STORE_CTX_get_error_depth(store) != 0) return true;
      X509* leaf = X509_STORE_CTX_get_current_cert(store);
      return leaf != nullptr && X509_cmp(leaf, cert.get()) == 0;
    });
    return tls;
  }
  beast::error_code ec;
  if (!options.trust.caFile.empty()) tls->load_verify_file(options.trust.caFile, ec);
  if (!ec && !options.trust.caPath.empty()) tls->add_verify_path(options.trust.caPath, ec);
  if (!ec && options.trust.caFile.empty() && options.trust.caPath.empty()) tls->set_default_verify_paths(ec);
  if (ec) return zel::Error("tls: loading trusted certificates: " + ec.message());
  X509_VERIFY_PARAM_set_flags(SSL_CTX_get0_param(tls->native_handle()), X509_V_FLAG_PARTIAL_CHAIN);
  return tls;
}

zel::Result<std::shared_ptr<Conn>> DialUrl(const Url& u, const DialOptions& options, Handlers handlers) {
  std::shared_ptr<net::ssl::context> tls;
  if (u.secure) {
    auto made = ClientContext(options);
    if (!made.ok()) return made.error();
    tls = *made;
  }
  auto strand = net::make_strand(detail::TheEngine().ioc.get_executor());
  auto connector = std::make_shared<Connector>(strand);
  auto connected = connector->done.get_future();
  net::post(strand, [connector, u, timeout = options.connectTimeout] { connector->Run(u, timeout); });
  if (zel::Error err = connected.get()) return err;
  detail::Opening opening;
  opening.tls = u.secure;
  opening.host = u.host + ":" + u.port;
  opening.target = u.target;
  // The handshakes share one limit, counted from the connect.
  opening.deadline = std::chrono::steady_clock::now() + options.handshakeTimeout;
  opening.local = connector->local;
  opening.remote = connector->remote;
  opening.readAhead = options.readAhead;
  // A pinned certificate is checked by the context's callback alone; the
  // host name otherwise.
  auto stream = u.secure ? web::detail::TlsStream(std::move(*connector->socket), *tls, false, u.host,
                                                  options.pinnedCertFile.empty())
                         : web::detail::PlainStream(std::move(*connector->socket));
  return detail::Open(std::move(stream), strand, std::move(opening), std::move(handlers), tls);
}

}  // namespace

zel::Result<std::shared_ptr<Conn>> Dial(const std::string& url, const DialOptions& options, Handlers handlers) {
  auto u = ParseUrl(url);
  if (!u.ok()) return zel::Error(url + ": " + u.error().Text());
  auto res = DialUrl(*u, options, std::move(handlers));
  if (!res.ok()) return zel::Error(url + ": " + res.error().Text());
  return res;
}

}  // namespace platform::ws
