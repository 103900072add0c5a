// Broadcast of a 256-byte message to 100 and to 1,000 connected clients, by
// the runtime's WebSocket server object and, in the same run, by a bare Beast
// server with one write queue per session. Reported per case:
//   frames_per_s  messages delivered per second while broadcasting back to back
//   p95_ms        95th percentile of the time from Broadcast until the last
//                 client has the message, one broadcast at a time
//   within_50ms   share of those broadcasts that reached every client in 50 ms
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/web/web.h"
#include "zel/websocket_server.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr size_t kFrameSize = 256;
constexpr int kLatencyRounds = 200;
constexpr int kBurst = 200;

// Many clients on a few threads; counts the deliveries of each sequence number.
class Fleet {
 public:
  Fleet(uint16_t port, int n) : counts_(1 << 16) {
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
  ~Fleet() {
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

 private:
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

// The bare comparison: Beast sessions with a write queue each.
class BareServer {
 public:
  BareServer() : acceptor_(ioc_, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)) {
    Accept();
    for (int t = 0; t < 2; ++t) threads_.emplace_back([this] { ioc_.run(); });
  }
  ~BareServer() {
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

 private:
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

template <class Send, class Ready>
void Measure(benchmark::State& state, int n, Fleet& fleet, Send send, Ready ready) {
  while (!ready()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::string frame(kFrameSize, 'f');
  uint64_t seq = 0;
  auto waitAll = [&](uint64_t s, Clock::time_point limit) {
    while (fleet.Count(s).load() < n && Clock::now() < limit) std::this_thread::yield();
    return fleet.Count(s).load() >= n;
  };
  for (auto _ : state) {
    // One at a time: latency until the last client has it.
    std::vector<double> ms;
    int within = 0;
    for (int r = 0; r < kLatencyRounds; ++r) {
      ++seq;
      fleet.Count(seq) = 0;
      std::memcpy(frame.data(), &seq, sizeof seq);
      const auto start = Clock::now();
      send(frame);
      const bool all = waitAll(seq, start + std::chrono::seconds(5));
      const double t = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      ms.push_back(all ? t : 5000.0);
      if (all && t <= 50.0) ++within;
    }
    std::sort(ms.begin(), ms.end());
    state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
    state.counters["within_50ms"] = static_cast<double>(within) / kLatencyRounds;
    // Back to back: deliveries per second.
    const uint64_t first = seq + 1;
    for (int r = 0; r < kBurst; ++r) fleet.Count(first + r) = 0;
    const auto start = Clock::now();
    for (int r = 0; r < kBurst; ++r) {
      ++seq;
      std::memcpy(frame.data(), &seq, sizeof seq);
      send(frame);
    }
    for (uint64_t s = first; s <= seq; ++s) waitAll(s, start + std::chrono::seconds(30));
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["frames_per_s"] = static_cast<double>(n) * kBurst / secs;
  }
}

void BM_ZelBroadcast(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto server = zel::NewWebSocketServer();
  zel::WebSocketConfig config;
  config.OnMessage = [](const zel::ConnPtr&, std::string_view) { return zel::Error(); };
  (void)server->Initializer(config);
  platform::web::Config webConfig;
  webConfig.maxWorkers = 8192;
  platform::web::App app(webConfig);
  app.Get("/ws", [s = server.get()](platform::web::Ctx& c) { return s->UpgradeFiber(c); });
  auto port = app.Bind("127.0.0.1:0");
  if (!port.ok()) {
    state.SkipWithError(port.error().Text().c_str());
    return;
  }
  {
    Fleet fleet(*port, n);
    Measure(
        state, n, fleet, [&](const std::string& f) { (void)server->Broadcast(f); },
        [&] { return server->Connections() == static_cast<size_t>(n); });
    server->CloseAll(10000);
  }
  (void)app.ShutdownWithTimeout(std::chrono::seconds(5));
}

void BM_BareBeastBroadcast(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  BareServer server;
  Fleet fleet(server.Port(), n);
  Measure(
      state, n, fleet, [&](const std::string& f) { server.Broadcast(f); },
      [&] { return server.Sessions() == static_cast<size_t>(n); });
}

BENCHMARK(BM_ZelBroadcast)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareBeastBroadcast)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
