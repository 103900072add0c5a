// Listeners, the connection rules and graceful shutdown.
#include "server.h"

#include <openssl/ssl.h>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <iostream>
#include <thread>

namespace platform::web {
namespace detail {

// ---------------------------------------------------------------------------
// Server

namespace {

zel::Result<tcp::endpoint> ParseAddress(std::string_view address) {
  size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return zel::Error("listen: missing port in address " + std::string(address));
  std::string host(address.substr(0, colon));
  std::string portText(address.substr(colon + 1));
  char* end = nullptr;
  long port = std::strtol(portText.c_str(), &end, 10);
  if (portText.empty() || *end != '\0' || port < 0 || port > 65535) {
    return zel::Error("listen tcp4 " + std::string(address) + ": invalid port");
  }
  if (host.empty()) host = "0.0.0.0";
  if (host == "localhost") host = "127.0.0.1";
  boost::system::error_code ec;
  auto addr = net::ip::make_address_v4(host, ec);
  if (ec) return zel::Error("listen tcp4 " + std::string(address) + ": not an IPv4 address");
  return tcp::endpoint(addr, static_cast<uint16_t>(port));
}

std::string SslError(const std::string& what) {
  return what + ": " + ERR_reason_error_string(ERR_peek_last_error() ? ERR_get_error() : 0);
}

// The sweep looks at connection deadlines this often: a fraction of the
// shorter limit, so a limit is kept to within an eighth of itself.
std::chrono::milliseconds SweepInterval(const Config& config) {
  auto shortest = std::chrono::milliseconds(1000 * 8);
  for (auto limit : {config.headTimeout, config.idleTimeout}) {
    if (limit.count() > 0) shortest = std::min(shortest, limit);
  }
  return std::clamp(shortest / 8, std::chrono::milliseconds(5), std::chrono::milliseconds(1000));
}

}  // namespace

int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Server::Server(App::Core& c)
    : core(c),
      sweepEvery_(SweepInterval(c.config)),
      runners(c.config.ioThreads, static_cast<int>(c.config.maxWorkers), std::chrono::microseconds(1000)) {
  sweepTimer_ = std::make_unique<net::steady_timer>(runners.Context(0));
}

Server::~Server() {
  (void)Shutdown(std::chrono::milliseconds(0));
  // Handlers still running see the stopped server (their waits end) and
  // return; the threads are joined with the runners. Before the contexts
  // they live on:
  sweepTimer_.reset();
  listeners_.clear();
}

zel::Result<uint16_t> Server::Bind(std::string_view address, const std::optional<TlsFiles>& tls) {
  if (stopping_) return zel::Error("server is shut down");
  auto ep = ParseAddress(address);
  if (!ep.ok()) return ep.error();
  auto l = std::make_shared<Listener>(runners.Context(0));
  if (tls) {
    auto ctx = std::make_shared<net::ssl::context>(net::ssl::context::tls_server);
    ctx->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                     net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                     net::ssl::context::no_tlsv1_1 | net::ssl::context::single_dh_use);
    SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
    boost::system::error_code ec;
    ctx->use_certificate_chain_file(tls->certFile, ec);
    if (ec) return zel::Error("open " + tls->certFile + ": " + ec.message());
    ctx->use_private_key_file(tls->keyFile, net::ssl::context::pem, ec);
    if (ec) return zel::Error("open " + tls->keyFile + ": " + ec.message());
    if (SSL_CTX_check_private_key(ctx->native_handle()) != 1) {
      return zel::Error(SslError("tls: private key does not match public key"));
    }
    l->tls = std::move(ctx);
  }
  boost::system::error_code ec;
  l->acceptor.open(ep->protocol(), ec);
  if (!ec) l->acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) l->acceptor.bind(*ep, ec);
  if (!ec) l->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return zel::Error("listen tcp4 " + std::string(address) + ": bind: " + ec.message());
  uint16_t port = l->acceptor.local_endpoint().port();
  if (core.config.printRoutes) std::cout << core.app->RouteTable() << std::flush;
  {
    std::lock_guard lock(stateMu_);
    listeners_.push_back(l);
  }
  net::post(l->acceptor.get_executor(), [this, l] { Accept(l); });
  return port;
}

void Server::Accept(std::shared_ptr<Listener> l) {
  // Each connection goes to the next I/O thread's context, on a strand of its
  // own (a context is run by more than one thread while a spare is lent): a
  // WebSocket connection keeps its order there; the HTTP chain keeps its own.
  l->acceptor.async_accept(net::make_strand(runners.Next()), [this, l](boost::system::error_code ec,
                                                                    tcp::socket socket) {
    if (ec == net::error::operation_aborted || !l->acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors and the like: try again shortly.
      auto timer = std::make_shared<net::steady_timer>(l->acceptor.get_executor(), std::chrono::milliseconds(50));
      timer->async_wait([this, l, timer](boost::system::error_code) { Accept(l); });
      return;
    }
    if (stopping_) return;
    if (httpConns_.load() >= static_cast<int64_t>(core.config.maxConnections)) {
      // Over the cap: refused at once; open connections are not touched.
      socket.close(ec);
      return Accept(l);
    }
    socket.set_option(tcp::no_delay(true), ec);
    if (l->tls) {
      StartTlsSession(*this, std::move(socket), l->tls);
    } else {
      StartPlainSession(*this, std::move(socket));
    }
    Accept(l);
  });
}

void Server::Wait() {
  std::unique_lock lock(stateMu_);
  stateCv_.wait(lock, [&] { return done_; });
}

void Server::Add(const std::shared_ptr<Session>& s) {
  std::lock_guard lock(regMu_);
  sessions_[s.get()] = s;
}

void Server::Remove(Session* s) {
  std::lock_guard lock(regMu_);
  if (sessions_.erase(s)) regCv_.notify_all();
}

void Server::HttpOpened() {
  httpConns_.fetch_add(1);
  if (!sweepArmed_.exchange(true)) net::post(sweepTimer_->get_executor(), [this] { ArmSweep(); });
}

void Server::ArmSweep() {
  sweepTimer_->expires_after(sweepEvery_);
  sweepTimer_->async_wait([this](boost::system::error_code ec) {
    if (ec || ioStopped_) return;
    SweepNow();
    // Ticks only while HTTP connections are open; the next one re-arms it.
    sweepArmed_ = false;
    if (httpConns_.load() > 0 && !sweepArmed_.exchange(true)) ArmSweep();
  });
}

void Server::SweepNow() {
  std::vector<std::shared_ptr<Session>> live;
  {
    std::lock_guard lock(regMu_);
    live.reserve(sessions_.size());
    for (auto& [p, w] : sessions_) {
      if (auto s = w.lock()) live.push_back(std::move(s));
    }
  }
  int64_t now = SteadyNowNs();
  for (auto& s : live) s->Sweep(now);
}

zel::Error Server::Shutdown(std::optional<std::chrono::milliseconds> deadline) {
  if (Runners::OnRunner()) {
    // Called by a handler: shut down beside it and return, so that its own
    // request can finish (the app's destructor waits for the shutdown).
    std::thread([this, deadline] { (void)Shutdown(deadline); }).detach();
    return {};
  }
  {
    std::unique_lock lock(stateMu_);
    if (stopping_.exchange(true)) {
      stateCv_.wait(lock, [&] { return done_; });
      return {};
    }
    for (auto& l : listeners_) {
      net::post(l->acceptor.get_executor(), [l] {
        boost::system::error_code ec;
        l->acceptor.close(ec);
      });
    }
  }
  auto snapshot = [&] {
    std::vector<std::shared_ptr<Session>> out;
    std::lock_guard lock(regMu_);
    for (auto& [p, w] : sessions_) {
      if (auto s = w.lock()) out.push_back(std::move(s));
    }
    return out;
  };
  for (auto& s : snapshot()) s->StopIfIdle();
  zel::Error result;
  {
    std::unique_lock lock(regMu_);
    auto empty = [&] { return sessions_.empty(); };
    bool finished = true;
    if (deadline) {
      finished = regCv_.wait_for(lock, *deadline, empty);
    } else {
      regCv_.wait(lock, empty);
    }
    if (!finished) {
      result = zel::Error("shutdown deadline passed with " + std::to_string(sessions_.size()) +
                          " connections open");
      lock.unlock();
      for (auto& s : snapshot()) s->ForceClose();
      lock.lock();
      regCv_.wait_for(lock, std::chrono::seconds(1), empty);
    }
  }
  ioStopped_ = true;
  runners.Stop();
  {
    // Notified under the lock: a waiter that then destroys the server finds
    // this thread done with it.
    std::lock_guard lock(stateMu_);
    done_ = true;
    stateCv_.notify_all();
  }
  return result;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// App: network entry points

App::App(Config config) : Router(this, ""), core_(std::make_shared<Core>(std::move(config))) {
  core_->app = this;
}

App::~App() {
  if (core_->server) (void)core_->server->Shutdown(std::nullopt);
  core_->server.reset();
}

App::Core::Core(Config c) : config(std::move(c)), tableVersion(detail::NewTableVersion()) {
  if (!config.errorHandler) config.errorHandler = DefaultErrorHandler;
  // The cores this process may run on (a pinned process has fewer than the machine).
  unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0) {
    cores = static_cast<unsigned>(CPU_COUNT(&cpus));
  }
  if (config.ioThreads < 1) config.ioThreads = static_cast<int>(cores);
  if (config.maxWorkers < 1) config.maxWorkers = std::max<size_t>(64, 16 * cores);
  if (config.maxConnections < 1) {
    // Below the descriptor limit, so that files and links of the rest of the
    // program still open while clients hold every connection they may.
    rlimit nofile{};
    size_t cap = 4096;
    if (getrlimit(RLIMIT_NOFILE, &nofile) == 0 && nofile.rlim_cur != RLIM_INFINITY) {
      cap = std::min<size_t>(cap, nofile.rlim_cur > 512 ? nofile.rlim_cur - 256 : nofile.rlim_cur / 2);
    }
    config.maxConnections = std::max<size_t>(cap, 1);
  }
}

App::Core::~Core() = default;

zel::Result<uint16_t> App::Bind(std::string_view address, std::optional<TlsFiles> tls) {
  detail::Server* server;
  {
    std::lock_guard lock(core_->mu);
    if (!core_->server) core_->server = std::make_unique<detail::Server>(*core_);
    server = core_->server.get();
  }
  return server->Bind(address, tls);
}

zel::Error App::Listen(std::string_view address) {
  auto port = Bind(address);
  if (!port.ok()) return port.error();
  core_->server->Wait();
  return {};
}

zel::Error App::ListenTLS(std::string_view address, const std::string& certFile,
                          const std::string& keyFile) {
  auto port = Bind(address, TlsFiles{certFile, keyFile});
  if (!port.ok()) return port.error();
  core_->server->Wait();
  return {};
}

zel::Error App::Shutdown() {
  if (!core_->server) return {};
  return core_->server->Shutdown(std::nullopt);
}

zel::Error App::ShutdownWithTimeout(std::chrono::milliseconds deadline) {
  if (!core_->server) return {};
  return core_->server->Shutdown(deadline);
}

}  // namespace platform::web
