// Forwarding a request to another HTTP or HTTPS server and streaming its
// answer back. Runs in the handler, bounded by the target's time-out. A target
// that answers within a short wait is waited for in place, and its answer goes
// out once the handler returns (no thread change); before a longer wait the
// handler's I/O thread hands its other connections over and what the answer
// has of its stream goes out. Upstream connections are kept alive in a small
// pool per target (forward_pool.h), each with the io_context it runs on.

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "any_stream.h"
#include "internal.h"
#include "forward_pool.h"
#include "zel/blocking.h"

namespace platform::web {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// How long the handler waits for its target in place before its I/O thread
// hands its other connections over: a target on the same machine or network
// usually answers within it, and then no thread changes hands.
constexpr auto kQuickWait = std::chrono::microseconds(1000);

// Before a longer wait: the other connections of the handler's I/O thread go
// to another thread, and what the answer's stream kept so far goes out.
void BeforeWait(Ctx& ctx) {
  zel::MayBlock();
  if (ctx.Committed()) (void)ctx.StreamFlush();  // a failure shows in the next stream call
}

// Runs `ioc` until `done` is set or the deadline passes; then `cancel` aborts
// what is outstanding. False on the deadline.
template <class Cancel>
bool RunUntil(Ctx& ctx, net::io_context& ioc, const bool& done, Clock::time_point deadline, Cancel cancel) {
  ioc.restart();
  const Clock::time_point quick = std::min(deadline, Clock::now() + kQuickWait);
  while (!done && Clock::now() < quick) {
    ioc.run_one_until(quick);
    if (ioc.stopped() && !done) ioc.restart();
  }
  if (!done) BeforeWait(ctx);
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

// What an exchange left behind: whether any byte of the answer came back (a
// failure before that can be retried on a fresh connection) and whether the
// connection can carry the next request.
struct Outcome {
  bool answered = false;
  bool reusable = false;
};

zel::Error Exchange(Ctx& ctx, detail::AnyStream& stream, net::io_context& ioc, const ForwardTarget& t,
                    const std::string& url, Clock::time_point deadline, Outcome& out) {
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
  if (!RunUntil(ctx, ioc, done, deadline, cancel)) {
    out.answered = true;  // a time-out is not retried
    return timeoutError("write request");
  }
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
  if (!RunUntil(ctx, ioc, done, deadline, cancel)) {
    out.answered = true;
    return timeoutError("awaiting response headers");
  }
  if (ec) {
    out.answered = parser.got_some() || buffer.size() > 0;
    return fail("read response", ec);
  }
  out.answered = true;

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
    // What has come so far, not a full buffer: a slow answer passes on as it comes.
    http::async_read_some(stream, buffer, parser, [&](beast::error_code e, size_t) {
      ec = e;
      done = true;
    });
    if (!RunUntil(ctx, ioc, done, deadline, cancel)) {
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
  out.reusable = parser.keep_alive() && buffer.size() == 0;
  return ctx.StreamEnd();
}

zel::Error Connect(Ctx& ctx, tcp::socket& socket, net::io_context& ioc, const ForwardTarget& t,
                   const std::string& url, Clock::time_point deadline) {
  const std::string_view method = ctx.Method();
  std::string prefix = std::string(method) + " " + url + ": ";
  bool done = false;
  beast::error_code ec;
  tcp::resolver::results_type results;
  // An address needs no lookup (the resolver would start a thread of its own
  // for this connection's context).
  const net::ip::address literal = net::ip::make_address(t.host, ec);
  if (!ec) {
    results = tcp::resolver::results_type::create(
        tcp::endpoint(literal, static_cast<unsigned short>(std::stoi(t.port))), t.host, t.port);
  } else {
    ec = {};
    tcp::resolver resolver(ioc);
    resolver.async_resolve(t.host, t.port, [&](beast::error_code e, tcp::resolver::results_type r) {
      ec = e;
      results = std::move(r);
      done = true;
    });
    if (!RunUntil(ctx, ioc, done, deadline, [&] { resolver.cancel(); })) {
      return zel::Error(prefix + "lookup " + t.host + ": i/o timeout");
    }
    if (ec) return zel::Error(prefix + "lookup " + t.host + ": " + ec.message());
  }
  done = false;
  net::async_connect(socket, results, [&](beast::error_code e, const tcp::endpoint&) {
    ec = e;
    done = true;
  });
  if (!RunUntil(ctx, ioc, done, deadline, [&] { socket.close(); })) {
    return zel::Error(prefix + "dial tcp " + t.host + ":" + t.port + ": i/o timeout");
  }
  if (ec) return zel::Error(prefix + "dial tcp " + t.host + ":" + t.port + ": " + ec.message());
  return {};
}

// One upstream connection with the io_context it runs on; the TLS context,
// when there is one, outlives the stream that uses it.
struct Upstream {
  net::io_context ioc;
  std::unique_ptr<net::ssl::context> tls;
  std::optional<detail::AnyStream> stream;
  Clock::time_point idleSince;

  ~Upstream() {
    if (stream) stream->close();
  }
};

// True while the idle connection is still open with nothing unread: the peer
// has neither closed it (end of file) nor sent anything unasked (for TLS, a
// close alert).
bool StillOpen(Upstream& up) {
  char byte;
  ssize_t n = ::recv(up.stream->ops().Socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

std::string PoolKey(const ForwardTarget& t) {
  std::string key = t.scheme + '\n' + t.host + '\n' + t.port;
  if (t.scheme == "https") key += std::string("\n") + (t.verifyPeer ? "1" : "0") + '\n' + t.caFile + '\n' + t.caPath;
  return key;
}

// Idle connections per target, newest last, bounded per target and in total;
// a thread closes those idle longer than the limit. Connections are closed
// outside the lock.
class Pool {
 public:
  ~Pool() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    if (reaper_.joinable()) reaper_.join();
  }

  // A kept connection to the target that is still open, or null. The newest
  // is tried first; the check for a peer's close runs outside the lock.
  std::unique_ptr<Upstream> Take(const std::string& key) {
    for (;;) {
      std::unique_ptr<Upstream> up;
      {
        std::lock_guard lock(mu_);
        auto it = idle_.find(key);
        if (it == idle_.end()) return nullptr;
        auto& list = it->second;
        up = std::move(list.back());
        list.pop_back();
        --total_;
        if (list.empty()) idle_.erase(it);
        if (Clock::now() - up->idleSince >= limits_.idle) continue;  // closes outside the lock
      }
      if (StillOpen(*up)) return up;
    }
  }

  // Keeps `up` for the next request to the target, unless a bound is reached.
  void Put(const std::string& key, std::unique_ptr<Upstream> up) {
    std::lock_guard lock(mu_);
    auto& list = idle_[key];
    if (list.size() >= limits_.perTarget || total_ >= limits_.total) {
      if (list.empty()) idle_.erase(key);
      return;  // `up` closes on leaving
    }
    up->idleSince = Clock::now();
    list.push_back(std::move(up));
    ++total_;
    if (!reaper_.joinable()) reaper_ = std::thread([this] { Reap(); });
  }

  void SetLimits(const detail::ForwardPoolLimits& limits) {
    std::vector<std::unique_ptr<Upstream>> dead;
    {
      std::lock_guard lock(mu_);
      limits_ = limits;
      for (auto& [key, list] : idle_) {
        while (list.size() > limits_.perTarget) Drop(list, dead);
      }
      for (auto& [key, list] : idle_) {
        while (total_ > limits_.total && !list.empty()) Drop(list, dead);
      }
      std::erase_if(idle_, [](const auto& kv) { return kv.second.empty(); });
    }
    cv_.notify_all();
  }

  detail::ForwardPoolLimits Limits() {
    std::lock_guard lock(mu_);
    return limits_;
  }

  size_t Idle() {
    std::lock_guard lock(mu_);
    return total_;
  }

 private:
  // Moves the oldest connection of `list` to `dead`.
  void Drop(std::deque<std::unique_ptr<Upstream>>& list, std::vector<std::unique_ptr<Upstream>>& dead) {
    dead.push_back(std::move(list.front()));
    list.pop_front();
    --total_;
  }

  void Reap() {
    std::unique_lock lock(mu_);
    while (!stop_) {
      auto step = std::clamp(limits_.idle / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
      cv_.wait_for(lock, step);
      std::vector<std::unique_ptr<Upstream>> dead;
      auto now = Clock::now();
      for (auto& [key, list] : idle_) {
        while (!list.empty() && now - list.front()->idleSince >= limits_.idle) Drop(list, dead);
      }
      std::erase_if(idle_, [](const auto& kv) { return kv.second.empty(); });
      lock.unlock();
      dead.clear();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  detail::ForwardPoolLimits limits_;
  std::map<std::string, std::deque<std::unique_ptr<Upstream>>> idle_;
  size_t total_ = 0;
  bool stop_ = false;
  std::thread reaper_;
};

Pool& SharedPool() {
  static Pool pool;
  return pool;
}

bool IsIdempotent(std::string_view method) {
  for (std::string_view m : {"GET", "HEAD", "OPTIONS", "TRACE", "PUT", "DELETE"}) {
    if (method == m) return true;
  }
  return false;
}

// A fresh connection to the target into `up`: TCP, and for https the TLS
// handshake with the target's certificate check.
zel::Error Open(Ctx& ctx, Upstream& up, const ForwardTarget& t, const std::string& url,
                Clock::time_point deadline) {
  std::string prefix = std::string(ctx.Method()) + " " + url + ": ";
  net::io_context& ioc = up.ioc;
  tcp::socket socket(ioc);
  if (zel::Error err = Connect(ctx, socket, ioc, t, url, deadline)) return err;
  beast::error_code ec;
  socket.set_option(tcp::no_delay(true), ec);
  if (t.scheme == "http") {
    up.stream.emplace(detail::PlainStream(std::move(socket)));
    return {};
  }
  up.tls = std::make_unique<net::ssl::context>(net::ssl::context::tls_client);
  net::ssl::context& tls = *up.tls;
  tls.set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                  net::ssl::context::no_sslv3);
  if (t.verifyPeer) {
    tls.set_verify_mode(net::ssl::verify_peer);
    if (!t.caFile.empty()) tls.load_verify_file(t.caFile, ec);
    if (!ec && !t.caPath.empty()) tls.add_verify_path(t.caPath, ec);
    if (!ec && t.caFile.empty() && t.caPath.empty()) tls.set_default_verify_paths(ec);
    if (ec) return zel::Error(prefix + "tls: loading trusted certificates: " + ec.message());
  } else {
    tls.set_verify_mode(net::ssl::verify_none);
  }
  up.stream.emplace(detail::TlsStream(std::move(socket), tls, false, t.host, t.verifyPeer));
  detail::AnyStream& stream = *up.stream;
  bool done = false;
  stream.ops().Handshake(false, detail::ErasedHandler([&](beast::error_code e, size_t) {
    ec = e;
    done = true;
  }));
  if (!RunUntil(ctx, ioc, done, deadline, [&] { stream.close(); })) {
    return zel::Error(prefix + "net/http: TLS handshake timeout");
  }
  if (ec) return zel::Error(prefix + "tls: " + ec.message());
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
  auto deadline = Clock::now() + (t.timeout.count() > 0 ? t.timeout : std::chrono::milliseconds(60000));
  std::string key = PoolKey(t);
  auto& pool = SharedPool();
  std::unique_ptr<Upstream> up = pool.Take(key);
  // A reused connection the peer dropped meanwhile fails before any answer
  // came back; such a request goes once more on a fresh connection when the
  // method is idempotent, so a repeat cannot do anything twice.
  const bool mayRetry = IsIdempotent(ctx.Method());
  for (;;) {
    const bool reused = up != nullptr;
    if (!up) {
      up = std::make_unique<Upstream>();
      if (zel::Error err = Open(ctx, *up, t, url, deadline)) return err;
    }
    Outcome out;
    zel::Error err = Exchange(ctx, *up->stream, up->ioc, t, url, deadline, out);
    if (!err && out.reusable) {
      pool.Put(key, std::move(up));
      return err;
    }
    up.reset();
    if (err && reused && !out.answered && mayRetry) continue;
    return err;
  }
}

namespace detail {

void SetForwardPoolLimits(const detail::ForwardPoolLimits& limits) { SharedPool().SetLimits(limits); }
detail::ForwardPoolLimits GetForwardPoolLimits() { return SharedPool().Limits(); }
size_t ForwardPoolIdle() { return SharedPool().Idle(); }

}  // namespace detail

}  // namespace platform::web
