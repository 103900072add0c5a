// Forwarding a request to another HTTP or HTTPS server and streaming its
// answer back. Runs in the handler with an io_context of its own, bounded by
// the target's time-out; the handler's I/O thread hands its other connections
// over first, since the exchange blocks.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "any_stream.h"
#include "internal.h"
#include "zel/blocking.h"

namespace platform::web {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// Runs `ioc` until `done` is set or the deadline passes; then `cancel` aborts
// what is outstanding. False on the deadline.
template <class Cancel>
bool RunUntil(net::io_context& ioc, const bool& done, Clock::time_point deadline, Cancel cancel) {
  ioc.restart();
  while (!done) {
    if (Clock::now() >= deadline) {
      cancel();
      ioc.restart();
      ioc.run();
      return false;
    }
    ioc.run_one_until(deadline);
    if (ioc.stopped() && !done) ioc.restart();
  }
  return true;
}

bool Dropped(std::string_view name, std::initializer_list<std::string_view> names) {
  for (auto n : names) {
    if (detail::IEquals(name, n)) return true;
  }
  return false;
}

std::string Seconds(std::chrono::milliseconds d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(d.count()) / 1000.0);
  return std::string(buf) + "s";
}

zel::Error Exchange(Ctx& ctx, detail::AnyStream& stream, net::io_context& ioc, const ForwardTarget& t,
                    const std::string& url, Clock::time_point deadline) {
  auto cancel = [&] { stream.close(); };
  auto timeoutError = [&](const char* what) {
    return zel::Error(std::string(ctx.Method()) + " " + url + ": " + what + ": i/o timeout (no answer within " +
                      Seconds(t.timeout) + ")");
  };
  auto fail = [&](const char* what, const beast::error_code& ec) {
    return zel::Error(std::string(ctx.Method()) + " " + url + ": " + what + ": " + ec.message());
  };

  // Request.
  http::request<http::string_body> req;
  req.version(11);
  req.method_string(ctx.Method());
  req.target(ctx.OriginalURL());
  for (const auto& [k, v] : ctx.RequestHeaders()) {
    if (Dropped(k, {"Connection", "Host", "Content-Length", "Transfer-Encoding", "Keep-Alive",
                    "Proxy-Connection", "Expect"}))
      continue;
    req.insert(k, v);
  }
  req.set(http::field::host, t.host + ":" + t.port);
  req.body() = ctx.Body();
  if (!ctx.Body().empty() || ctx.Method() == "POST" || ctx.Method() == "PUT" || ctx.Method() == "PATCH") {
    req.content_length(ctx.Body().size());
  }
  bool done = false;
  beast::error_code ec;
  http::async_write(stream, req, [&](beast::error_code e, size_t) {
    ec = e;
    done = true;
  });
  if (!RunUntil(ioc, done, deadline, cancel)) return timeoutError("write request");
  if (ec) return fail("write request", ec);

  // Answer head.
  beast::flat_buffer buffer;
  http::response_parser<http::buffer_body> parser;
  parser.body_limit(boost::none);
  if (ctx.Method() == "HEAD") parser.skip(true);
  done = false;
  http::async_read_header(stream, buffer, parser, [&](beast::error_code e, size_t) {
    ec = e;
    done = true;
  });
  if (!RunUntil(ioc, done, deadline, cancel)) return timeoutError("awaiting response headers");
  if (ec) return fail("read response", ec);

  auto& res = parser.get();
  ctx.Status(static_cast<int>(res.result_int()));
  for (const auto& f : res) {
    if (Dropped(f.name_string(), {"Connection", "Server", "Content-Length", "Transfer-Encoding",
                                  "Keep-Alive"}))
      continue;
    ctx.Add(std::string(f.name_string()), std::string(f.value()));
  }
  int64_t length = -1;
  if (auto cl = parser.content_length()) length = static_cast<int64_t>(*cl);
  if (ctx.Method() == "HEAD") {
    auto it = res.find(http::field::content_length);
    length = it != res.end() ? std::atoll(std::string(it->value()).c_str()) : -1;
  }
  auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (zel::Error err = ctx.StreamBegin(length, std::max(remaining, std::chrono::milliseconds(1)))) {
    return err;
  }

  // Body, piece by piece.
  std::vector<char> chunk(64 * 1024);
  while (!parser.is_done()) {
    res.body().data = chunk.data();
    res.body().size = chunk.size();
    done = false;
    http::async_read(stream, buffer, parser, [&](beast::error_code e, size_t) {
      ec = e;
      done = true;
    });
    if (!RunUntil(ioc, done, deadline, cancel)) {
      ctx.StreamAbort();
      return timeoutError("reading body");
    }
    if (ec == http::error::need_buffer) ec = {};
    if (ec) {
      ctx.StreamAbort();
      return fail("read body", ec);
    }
    size_t n = chunk.size() - res.body().size;
    if (n > 0) {
      if (zel::Error err = ctx.StreamWrite(std::string_view(chunk.data(), n))) return err;
    }
  }
  return ctx.StreamEnd();
}

zel::Error Connect(tcp::socket& socket, net::io_context& ioc, const ForwardTarget& t, const std::string& url,
                   std::string_view method, Clock::time_point deadline) {
  tcp::resolver resolver(ioc);
  bool done = false;
  beast::error_code ec;
  tcp::resolver::results_type results;
  resolver.async_resolve(t.host, t.port, [&](beast::error_code e, tcp::resolver::results_type r) {
    ec = e;
    results = std::move(r);
    done = true;
  });
  std::string prefix = std::string(method) + " " + url + ": ";
  if (!RunUntil(ioc, done, deadline, [&] { resolver.cancel(); })) {
    return zel::Error(prefix + "lookup " + t.host + ": i/o timeout");
  }
  if (ec) return zel::Error(prefix + "lookup " + t.host + ": " + ec.message());
  done = false;
  net::async_connect(socket, results, [&](beast::error_code e, const tcp::endpoint&) {
    ec = e;
    done = true;
  });
  if (!RunUntil(ioc, done, deadline, [&] { socket.close(); })) {
    return zel::Error(prefix + "dial tcp " + t.host + ":" + t.port + ": i/o timeout");
  }
  if (ec) return zel::Error(prefix + "dial tcp " + t.host + ":" + t.port + ": " + ec.message());
  return {};
}

}  // namespace

zel::Error Forward(Ctx& ctx, const ForwardTarget& t) {
  std::string url = t.scheme + "://" + t.host + ":" + t.port + std::string(ctx.OriginalURL());
  std::string prefix = std::string(ctx.Method()) + " " + url + ": ";
  if (t.scheme != "http" && t.scheme != "https") {
    return zel::Error(prefix + "unsupported protocol scheme \"" + t.scheme + "\"");
  }
  if (t.host.empty()) return zel::Error(prefix + "no host in request URL");
  char* end = nullptr;
  long port = std::strtol(t.port.c_str(), &end, 10);
  if (t.port.empty() || *end != '\0' || port <= 0 || port > 65535) {
    return zel::Error(prefix + "invalid port \"" + t.port + "\"");
  }
  if (t.host.find_first_of("/?#@ ") != std::string::npos) {
    return zel::Error(prefix + "invalid host \"" + t.host + "\"");
  }
  zel::MayBlock();
  auto deadline = Clock::now() + (t.timeout.count() > 0 ? t.timeout : std::chrono::milliseconds(60000));
  net::io_context ioc;
  tcp::socket socket(ioc);
  if (zel::Error err = Connect(socket, ioc, t, url, ctx.Method(), deadline)) return err;
  if (t.scheme == "http") {
    detail::AnyStream stream = detail::PlainStream(std::move(socket));
    zel::Error err = Exchange(ctx, stream, ioc, t, url, deadline);
    stream.close();
    return err;
  }
  net::ssl::context tls(net::ssl::context::tls_client);
  tls.set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                  net::ssl::context::no_sslv3);
  beast::error_code ec;
  if (t.verifyPeer) {
    tls.set_verify_mode(net::ssl::verify_peer);
    if (!t.caFile.empty()) tls.load_verify_file(t.caFile, ec);
    if (!ec && !t.caPath.empty()) tls.add_verify_path(t.caPath, ec);
    if (!ec && t.caFile.empty() && t.caPath.empty()) tls.set_default_verify_paths(ec);
    if (ec) return zel::Error(prefix + "tls: loading trusted certificates: " + ec.message());
  } else {
    tls.set_verify_mode(net::ssl::verify_none);
  }
  detail::AnyStream stream = detail::TlsStream(std::move(socket), tls, false, t.host, t.verifyPeer);
  bool done = false;
  stream.ops().Handshake(false, detail::ErasedHandler([&](beast::error_code e, size_t) {
    ec = e;
    done = true;
  }));
  if (!RunUntil(ioc, done, deadline, [&] { stream.close(); })) {
    return zel::Error(prefix + "net/http: TLS handshake timeout");
  }
  if (ec) return zel::Error(prefix + "tls: " + ec.message());
  zel::Error err = Exchange(ctx, stream, ioc, t, url, deadline);
  stream.close();
  return err;
}

}  // namespace platform::web
