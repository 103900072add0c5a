// Forwarding a request to another HTTP or HTTPS server and streaming its
// answer back, bounded by the target's time-out.
//
// A handler that runs on a fiber (task.h: every request handler the server
// runs) pauses while it waits for the target: the upstream connection lives on
// the handler's I/O context, each operation's completion resumes the handler,
// and meanwhile the thread runs its other connections. What the answer's
// stream kept goes out before the handler waits on the target for more of it.
//
// Called elsewhere (no fiber), the exchange runs in place on the connection's
// own io_context: a target that answers within a short wait costs no thread
// change; before a longer wait the caller's I/O thread hands its other
// connections over.
//
// Upstream connections are kept alive in a small pool per target
// (forward_pool.h), with the context they run on.

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/asio/write.hpp>

#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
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
#include "task.h"
#include "zel/blocking.h"

namespace platform::web {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// In place: how long the handler waits for its target before its I/O thread
// hands its other connections over. A target on the same machine or network
// usually answers within it, and then no thread changes hands.
constexpr auto kQuickWait = std::chrono::microseconds(1000);

// How an exchange waits for its operations on the target: paused on the
// handler's fiber, or in place running the upstream connection's own context.
// An operation's completion stores its results and calls Finish().
class Waiter {
 public:
  Waiter(Ctx& ctx, detail::Task* task, Clock::time_point deadline)
      : ctx_(ctx), task_(task), deadline_(deadline) {
    if (task_) expiry_.emplace(*task_, deadline, &Waiter::Expire, this);
  }

  // The context upstream connections of a paused wait run on (the handler's);
  // null in place (each connection has its own).
  net::io_context* Shared() const {
    if (!task_) return nullptr;
    return &static_cast<net::io_context&>(net::query(task_->Strand(), net::execution::context));
  }

  Clock::time_point Deadline() const { return deadline_; }

  // Before an operation starts.
  void Arm() {
    done_ = false;
    state_.store(kRunning, std::memory_order_relaxed);
  }

  // The operation's completion; any thread of the context.
  void Finish() {
    if (!task_) {
      done_ = true;
      return;
    }
    if (state_.exchange(kDone, std::memory_order_acq_rel) == kPaused) task_->Wake();
  }

  // Waits for the armed operation; on the deadline `cancel` ends it and the
  // wait goes on until its completion has run. False on the deadline.
  // `onTarget`: the wait is for the target to send more (what the answer's
  // stream kept goes out first).
  template <class Cancel>
  bool Wait(net::io_context& ioc, Cancel cancel, bool onTarget) {
    if (!task_) return RunUntil(ioc, cancel);
    if (onTarget && ctx_.Committed() && state_.load(std::memory_order_acquire) != kDone) {
      (void)ctx_.StreamFlush();  // a failure shows in the next stream call
    }
    if (expired_) cancel();
    cancel_ = [](void* c) { (*static_cast<Cancel*>(c))(); };
    cancelArg_ = &cancel;
    if (state_.exchange(kPaused, std::memory_order_acq_rel) != kDone) task_->Pause();
    cancel_ = nullptr;
    return !expired_;
  }

 private:
  enum State { kRunning, kPaused, kDone };

  // On the task's strand, while the body waits (or between its waits).
  static void Expire(void* arg) {
    auto* w = static_cast<Waiter*>(arg);
    w->expired_ = true;
    if (w->cancel_) w->cancel_(w->cancelArg_);
  }

  // Before a longer wait in place: the other connections of the handler's
  // I/O thread go to another thread, and what the answer's stream kept so far
  // goes out.
  void BeforeWait() {
    zel::MayBlock();
    if (ctx_.Committed()) (void)ctx_.StreamFlush();  // a failure shows in the next stream call
  }

  template <class Cancel>
  bool RunUntil(net::io_context& ioc, Cancel& cancel) {
    ioc.restart();
    const Clock::time_point quick = std::min(deadline_, Clock::now() + kQuickWait);
    while (!done_ && Clock::now() < quick) {
      ioc.run_one_until(quick);
      if (ioc.stopped() && !done_) ioc.restart();
    }
    if (!done_) BeforeWait();
    while (!done_) {
      if (Clock::now() >= deadline_) {
        cancel();
        ioc.restart();
        ioc.run();
        return false;
      }
      ioc.run_one_until(deadline_);
      if (ioc.stopped() && !done_) ioc.restart();
    }
    return true;
  }

  Ctx& ctx_;
  detail::Task* const task_;
  const Clock::time_point deadline_;
  std::optional<detail::TaskTimer> expiry_;
  bool done_ = false;  // in place
  std::atomic<State> state_{kRunning};
  bool expired_ = false;  // paused: on the task's strand
  void (*cancel_)(void*) = nullptr;
  void* cancelArg_ = nullptr;
};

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

// Reads the target's answer into its parser step by step, as Beast's
// read_some does: what is buffered is parsed first, and the target is read
// only when that is not enough. A plain connection waits until the socket is
// readable and then takes what is there, so no read comes back empty; TLS
// reads through the stream.
template <class Parser, class Cancel>
struct AnswerReader {
  detail::AnyStream& stream;
  beast::flat_buffer& buffer;
  Parser& parser;
  net::io_context& ioc;
  Waiter& w;
  Cancel& cancel;
  beast::error_code& ec;

  // One step (a part of the head or of the body, or the end); the error in
  // `ec`. False on the deadline. `onTarget`: the answer has begun, and what
  // its stream kept goes out before a wait.
  bool Step(bool onTarget) {
    for (;;) {
      if (buffer.size() > 0) {
        ec = {};
        buffer.consume(parser.put(buffer.data(), ec));
        if (ec != http::error::need_more) return true;
      }
      ec = {};
      if (!ReadMore(onTarget)) return false;
      if (ec == net::error::eof) {
        // The end of the connection ends an answer without a length.
        if (!parser.got_some()) {
          ec = http::error::end_of_stream;
          return true;
        }
        ec = {};
        parser.put_eof(ec);
        return true;
      }
      if (ec) return true;
    }
  }

  bool ReadMore(bool onTarget) {
    const size_t room = std::min<size_t>(65536, std::max<size_t>(4096, buffer.capacity() - buffer.size()));
    tcp::socket& socket = stream.ops().Socket();
    if (!stream.ops().Plain()) {
      size_t got = 0;
      w.Arm();
      stream.async_read_some(buffer.prepare(room), [&](beast::error_code e, size_t n) {
        ec = e;
        got = n;
        w.Finish();
      });
      if (!w.Wait(ioc, cancel, onTarget)) return false;
      buffer.commit(got);
      return true;
    }
    for (;;) {
      w.Arm();
      socket.async_wait(tcp::socket::wait_read, [&](beast::error_code e) {
        ec = e;
        w.Finish();
      });
      if (!w.Wait(ioc, cancel, onTarget)) return false;
      if (ec) return true;
      // The socket is in non-blocking mode: nothing there (a wake-up that
      // another read took) waits again.
      size_t n = socket.read_some(buffer.prepare(room), ec);
      if (ec == net::error::would_block || ec == net::error::try_again) continue;
      buffer.commit(n);
      return true;
    }
  }
};

zel::Error Exchange(Ctx& ctx, detail::AnyStream& stream, net::io_context& ioc, Waiter& w, const ForwardTarget& t,
                    const std::string& url, Outcome& out) {
  auto cancel = [&] { stream.close(); };
  auto timeoutError = [&](const char* what) {
    return zel::Error(std::string(ctx.Method()) + " " + url + ": " + what + ": i/o timeout (no answer within " +
                      Seconds(t.timeout) + ")");
  };
  auto fail = [&](const char* what, const beast::error_code& ec) {
    return zel::Error(std::string(ctx.Method()) + " " + url + ": " + what + ": " + ec.message());
  };

  // Request: head and body in one buffer, so that it goes out in one write
  // (the stream writes one buffer at a time).
  std::string req;
  const std::string_view body = ctx.Body();
  req.reserve(512 + body.size());
  req.append(ctx.Method()).append(" ").append(ctx.OriginalURL()).append(" HTTP/1.1\r\n");
  for (const auto& [k, v] : ctx.RequestHeaders()) {
    if (Dropped(k, {"Connection", "Host", "Content-Length", "Transfer-Encoding", "Keep-Alive",
                    "Proxy-Connection", "Expect"}))
      continue;
    req.append(k).append(": ").append(v).append("\r\n");
  }
  req.append("Host: ").append(t.host).append(":").append(t.port).append("\r\n");
  if (!body.empty() || ctx.Method() == "POST" || ctx.Method() == "PUT" || ctx.Method() == "PATCH") {
    req.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  }
  req.append("\r\n").append(body);
  beast::error_code ec;
  w.Arm();
  net::async_write(stream, net::buffer(req), [&](beast::error_code e, size_t) {
    ec = e;
    w.Finish();
  });
  if (!w.Wait(ioc, cancel, false)) {
    out.answered = true;  // a time-out is not retried
    return timeoutError("write request");
  }
  if (ec) return fail("write request", ec);

  // Answer head.
  beast::flat_buffer buffer;
  http::response_parser<http::buffer_body> parser;
  parser.body_limit(boost::none);
  if (ctx.Method() == "HEAD") parser.skip(true);
  AnswerReader<decltype(parser), decltype(cancel)> reader{stream, buffer, parser, ioc, w, cancel, ec};
  while (!parser.is_header_done()) {
    if (!reader.Step(false)) {
      out.answered = true;
      return timeoutError("awaiting response headers");
    }
    if (ec) {
      out.answered = parser.got_some() || buffer.size() > 0;
      return fail("read response", ec);
    }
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
  auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(w.Deadline() - Clock::now());
  if (zel::Error err = ctx.StreamBegin(length, std::max(remaining, std::chrono::milliseconds(1)))) {
    return err;
  }

  // Body, piece by piece: what came with the head (or with the last piece) is
  // parsed at once; the target is read only when that gives nothing.
  std::vector<char> chunk(64 * 1024);
  while (!parser.is_done()) {
    res.body().data = chunk.data();
    res.body().size = chunk.size();
    if (!reader.Step(true)) {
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

zel::Error Connect(Ctx& ctx, tcp::socket& socket, net::io_context& ioc, Waiter& w, const ForwardTarget& t,
                   const std::string& url) {
  const std::string_view method = ctx.Method();
  std::string prefix = std::string(method) + " " + url + ": ";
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
    w.Arm();
    resolver.async_resolve(t.host, t.port, [&](beast::error_code e, tcp::resolver::results_type r) {
      ec = e;
      results = std::move(r);
      w.Finish();
    });
    if (!w.Wait(ioc, [&] { resolver.cancel(); }, false)) {
      return zel::Error(prefix + "lookup " + t.host + ": i/o timeout");
    }
    if (ec) return zel::Error(prefix + "lookup " + t.host + ": " + ec.message());
  }
  w.Arm();
  net::async_connect(socket, results, [&](beast::error_code e, const tcp::endpoint&) {
    ec = e;
    w.Finish();
  });
  if (!w.Wait(ioc, [&] { socket.close(); }, false)) {
    return zel::Error(prefix + "dial tcp " + t.host + ":" + t.port + ": i/o timeout");
  }
  if (ec) return zel::Error(prefix + "dial tcp " + t.host + ":" + t.port + ": " + ec.message());
  return {};
}

// One upstream connection with the io_context it runs on: the handler's I/O
// context, or one of its own for waits in place. The TLS context, when there
// is one, outlives the stream that uses it.
struct Upstream {
  explicit Upstream(net::io_context* shared) {
    if (shared) {
      ioc = shared;
    } else {
      own = std::make_unique<net::io_context>();
      ioc = own.get();
    }
  }
  ~Upstream() {
    if (stream) stream->close();
  }

  std::unique_ptr<net::io_context> own;
  net::io_context* ioc = nullptr;
  std::unique_ptr<net::ssl::context> tls;
  std::optional<detail::AnyStream> stream;
  Clock::time_point idleSince;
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

// A mutex whose waiters spin briefly before they sleep: the pool's lock is
// taken twice per forwarded request by every I/O thread and held only for a
// look-up, so a waiter would mostly sleep and be woken for nothing.
class BriefMutex {
 public:
  BriefMutex() {
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&m_, &a);
    pthread_mutexattr_destroy(&a);
  }
  ~BriefMutex() { pthread_mutex_destroy(&m_); }
  BriefMutex(const BriefMutex&) = delete;
  BriefMutex& operator=(const BriefMutex&) = delete;
  void lock() { pthread_mutex_lock(&m_); }
  void unlock() { pthread_mutex_unlock(&m_); }

 private:
  pthread_mutex_t m_;
};

// Idle connections per target, newest last, each list with the context its
// connections run on (null: each has its own), bounded per target and in
// total; a thread closes those idle longer than the limit. Connections are
// closed outside the lock.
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

  // A kept connection to the target that is still open, or null: for a
  // paused wait (`ioc` set) one on `ioc` if there is one, else one on another
  // I/O context of the server (its completions then resume the handler
  // through its strand); in place, one with a context of its own. The newest
  // is tried first; the check for a peer's close runs outside the lock.
  // `check`: look for the peer's close first (else a failure before any
  // answer shows it, and the caller repeats the request).
  std::unique_ptr<Upstream> Take(const std::string& key, net::io_context* ioc, bool check) {
    for (;;) {
      std::unique_ptr<Upstream> up;
      {
        std::lock_guard lock(mu_);
        auto it = targets_.find(key);
        if (it == targets_.end()) return nullptr;
        auto& lists = it->second.lists;
        auto list = lists.find(ioc);
        if (list == lists.end() && ioc != nullptr) {
          // Another context of the same server: it runs as long as this one.
          auto group = groups_.find(ioc);
          list = std::find_if(lists.begin(), lists.end(), [&](const auto& kv) {
            auto other = groups_.find(kv.first);
            return kv.first != nullptr && group != groups_.end() && other != groups_.end() &&
                   other->second == group->second;
          });
        }
        if (list == lists.end()) return nullptr;
        up = std::move(list->second.back());
        list->second.pop_back();
        Took(it, list);
        if (Clock::now() - up->idleSince >= limits_.idle) continue;  // closes outside the lock
      }
      if (!check || StillOpen(*up)) return up;
    }
  }

  // Keeps `up` for the next request to the target, unless a bound is reached.
  void Put(const std::string& key, std::unique_ptr<Upstream> up) {
    std::lock_guard lock(mu_);
    if (total_ >= limits_.total) return;  // `up` closes on leaving
    auto it = targets_.find(key);
    if (it != targets_.end() && it->second.count >= limits_.perTarget) return;
    if (limits_.perTarget == 0) return;
    if (it == targets_.end()) it = targets_.emplace(key, Target{}).first;
    up->idleSince = Clock::now();
    net::io_context* ioc = up->own ? nullptr : up->ioc;
    it->second.lists[ioc].push_back(std::move(up));
    ++it->second.count;
    ++total_;
    if (!reaper_.joinable()) reaper_ = std::thread([this] { Reap(); });
  }

  void SetLimits(const detail::ForwardPoolLimits& limits) {
    std::vector<std::unique_ptr<Upstream>> dead;
    {
      std::lock_guard lock(mu_);
      limits_ = limits;
      for (auto& kv : targets_) {
        Target& target = kv.second;
        DropWhile(target, dead, [&] { return target.count > limits_.perTarget; });
      }
      for (auto& kv : targets_) DropWhile(kv.second, dead, [&] { return total_ > limits_.total; });
      std::erase_if(targets_, [](const auto& kv) { return kv.second.count == 0; });
    }
    cv_.notify_all();
  }

  void Join(const net::io_context* ioc, const void* group) {
    std::lock_guard lock(mu_);
    groups_[ioc] = group;
  }

  // Closes the kept connections that run on `ioc` (it is about to go).
  void Forget(const net::io_context* ioc) {
    std::vector<std::unique_ptr<Upstream>> dead;
    {
      std::lock_guard lock(mu_);
      groups_.erase(ioc);
      for (auto& [key, target] : targets_) {
        auto list = target.lists.find(const_cast<net::io_context*>(ioc));
        if (list == target.lists.end()) continue;
        for (auto& up : list->second) dead.push_back(std::move(up));
        target.count -= list->second.size();
        total_ -= list->second.size();
        target.lists.erase(list);
      }
      std::erase_if(targets_, [](const auto& kv) { return kv.second.count == 0; });
    }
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
  using List = std::deque<std::unique_ptr<Upstream>>;
  struct Target {
    std::map<net::io_context*, List> lists;
    size_t count = 0;
  };
  using Targets = std::map<std::string, Target>;

  // After one connection left `list` of target `it`.
  void Took(Targets::iterator it, std::map<net::io_context*, List>::iterator list) {
    --it->second.count;
    --total_;
    if (list->second.empty()) it->second.lists.erase(list);
    if (it->second.count == 0) targets_.erase(it);
  }

  // Moves the oldest connections of each of the target's lists to `dead`
  // while `more` holds.
  template <class More>
  void DropWhile(Target& target, std::vector<std::unique_ptr<Upstream>>& dead, More more) {
    for (auto list = target.lists.begin(); list != target.lists.end() && more();) {
      dead.push_back(std::move(list->second.front()));
      list->second.pop_front();
      --target.count;
      --total_;
      if (list->second.empty()) {
        list = target.lists.erase(list);
      } else {
        ++list;
      }
      if (list == target.lists.end()) list = target.lists.begin();
    }
  }

  void Reap() {
    std::unique_lock lock(mu_);
    while (!stop_) {
      auto step = std::clamp(limits_.idle / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
      cv_.wait_for(lock, step);
      std::vector<std::unique_ptr<Upstream>> dead;
      auto now = Clock::now();
      for (auto& [key, target] : targets_) {
        for (auto& [ioc, list] : target.lists) {
          while (!list.empty() && now - list.front()->idleSince >= limits_.idle) {
            dead.push_back(std::move(list.front()));
            list.pop_front();
            --target.count;
            --total_;
          }
        }
        std::erase_if(target.lists, [](const auto& kv) { return kv.second.empty(); });
      }
      std::erase_if(targets_, [](const auto& kv) { return kv.second.count == 0; });
      lock.unlock();
      dead.clear();
      lock.lock();
    }
  }

  BriefMutex mu_;
  std::condition_variable_any cv_;
  detail::ForwardPoolLimits limits_;
  Targets targets_;
  // The I/O contexts by server (the contexts of one server run and stop together).
  std::map<const net::io_context*, const void*> groups_;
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
zel::Error Open(Ctx& ctx, Upstream& up, Waiter& w, const ForwardTarget& t, const std::string& url) {
  std::string prefix = std::string(ctx.Method()) + " " + url + ": ";
  net::io_context& ioc = *up.ioc;
  tcp::socket socket(ioc);
  if (zel::Error err = Connect(ctx, socket, ioc, w, t, url)) return err;
  beast::error_code ec;
  socket.set_option(tcp::no_delay(true), ec);
  if (t.scheme == "http") {
    // Reads of the answer take what is there without blocking (AnswerReader).
    socket.non_blocking(true, ec);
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
  w.Arm();
  stream.ops().Handshake(false, detail::ErasedHandler([&](beast::error_code e, size_t) {
    ec = e;
    w.Finish();
  }));
  if (!w.Wait(ioc, [&] { stream.close(); }, false)) {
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
  Waiter w(ctx, detail::Task::Current(), deadline);
  std::string key = PoolKey(t);
  auto& pool = SharedPool();
  // A reused connection the peer dropped meanwhile fails before any answer
  // came back; such a request goes once more on a fresh connection when the
  // method is idempotent, so a repeat cannot do anything twice. Only for the
  // others is a kept connection checked before it is used.
  const bool mayRetry = IsIdempotent(ctx.Method());
  std::unique_ptr<Upstream> up = pool.Take(key, w.Shared(), !mayRetry);
  for (;;) {
    const bool reused = up != nullptr;
    if (!up) {
      up = std::make_unique<Upstream>(w.Shared());
      if (zel::Error err = Open(ctx, *up, w, t, url)) return err;
    }
    Outcome out;
    zel::Error err = Exchange(ctx, *up->stream, *up->ioc, w, t, url, out);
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
void JoinForwardContext(const void* ioc, const void* group) {
  SharedPool().Join(static_cast<const net::io_context*>(ioc), group);
}
void ForgetForwardConnections(const void* ioc) {
  SharedPool().Forget(static_cast<const net::io_context*>(ioc));
}

}  // namespace detail

}  // namespace platform::web
