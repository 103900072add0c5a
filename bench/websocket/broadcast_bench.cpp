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
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "broadcast_parts.h"
#include "platform/web/web.h"
#include "zel/websocket_server.h"

namespace {

using wsbench::BareServer;
using wsbench::Fleet;
using Clock = std::chrono::steady_clock;

constexpr size_t kFrameSize = 256;
constexpr int kLatencyRounds = 200;
constexpr int kBurst = 200;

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
