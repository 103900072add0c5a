// The runtime's WebSocket server object on platform/web, driven by the
// anchors' broadcast driver (ws-broadcast/drive.js) with Node's own clients,
// so that it is measured beside Node's ws in the same run (run_anchor.sh).
//
//   ws_drive_server 0 CLIENTS ROUNDS INTERVAL_MS [EXTRA]
//
// Listens on 127.0.0.1 (port 0: one the system picks) at "/", prints
// "PORT <port>", waits for the line "go" (every client is connected then),
// then broadcasts ROUNDS binary messages of 256 bytes (the round number as a
// little-endian uint32 at offset 0) on a fixed schedule, one every
// INTERVAL_MS, printing "SENT <round> <CLOCK_MONOTONIC ns at send start>"
// for each and "DONE" after the last; then waits for "exit" (or the end of
// its input). On standard error: the open connections and the process's
// threads at the listen, at "go" and at the end, so that a thread count that
// grows with the connections shows, and how long the Broadcast calls took. WS_IO_THREADS in the environment sets
// the web server's I/O threads (default: the web server's own default).
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/web/web.h"
#include "zel/websocket_server.h"

namespace {

int64_t MonotonicNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

size_t ThreadCount() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Waits for a line equal to `word`; false at the end of the input.
bool WaitForLine(const std::string& word) {
  for (std::string line; std::getline(std::cin, line);) {
    if (line == word) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s PORT CLIENTS ROUNDS INTERVAL_MS [EXTRA]\n", argv[0]);
    return 2;
  }
  const std::string port = argv[1];
  const long clients = std::atol(argv[2]);
  const long rounds = std::atol(argv[3]);
  const long intervalMs = std::atol(argv[4]);
  if (rounds <= 0 || intervalMs <= 0) {
    std::fprintf(stderr, "ws_drive_server: ROUNDS and INTERVAL_MS must be positive\n");
    return 2;
  }

  auto server = zel::NewWebSocketServer();
  zel::WebSocketConfig config;  // the defaults the endpoint ships with ("{}")
  config.MessageType = zel::BinaryMessage;
  config.OnMessage = [](const zel::ConnPtr&, std::string_view) { return zel::Error(); };
  if (zel::Error err = server->Initializer(std::move(config))) {
    std::fprintf(stderr, "ws_drive_server: %s\n", err.Text().c_str());
    return 1;
  }
  // The web server's defaults; WS_IO_THREADS sets its I/O threads.
  platform::web::Config web;
  if (const char* io = std::getenv("WS_IO_THREADS")) web.ioThreads = std::atoi(io);
  platform::web::App app(web);
  app.Get("/", [s = server.get()](platform::web::Ctx& c) { return s->UpgradeFiber(c); });
  auto bound = app.Bind("127.0.0.1:" + port);
  if (!bound.ok()) {
    std::fprintf(stderr, "ws_drive_server: %s\n", bound.error().Text().c_str());
    return 1;
  }
  const size_t threadsIdle = ThreadCount();
  std::printf("PORT %u\n", static_cast<unsigned>(*bound));
  std::fflush(stdout);

  if (!WaitForLine("go")) return 1;
  const size_t connected = server->Connections();
  const size_t threadsConnected = ThreadCount();

  std::string payload(256, '\0');
  std::vector<int64_t> callNanos;  // how long each Broadcast call took
  callNanos.reserve(static_cast<size_t>(rounds));
  const auto start = std::chrono::steady_clock::now() + std::chrono::milliseconds(intervalMs);
  for (long r = 0; r < rounds; ++r) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(intervalMs * r));
    const uint32_t round = static_cast<uint32_t>(r);
    const unsigned char le[4] = {static_cast<unsigned char>(round), static_cast<unsigned char>(round >> 8),
                                 static_cast<unsigned char>(round >> 16),
                                 static_cast<unsigned char>(round >> 24)};
    std::memcpy(payload.data(), le, sizeof le);
    const int64_t sentAt = MonotonicNanos();
    (void)server->Broadcast(payload);
    callNanos.push_back(MonotonicNanos() - sentAt);
    std::printf("SENT %ld %lld\n", r, static_cast<long long>(sentAt));
    std::fflush(stdout);
  }
  const size_t threadsDone = ThreadCount();
  std::printf("DONE\n");
  std::fflush(stdout);
  std::sort(callNanos.begin(), callNanos.end());
  std::fprintf(stderr,
               "ws_drive_server: clients=%ld connected=%zu threads_idle=%zu threads_connected=%zu "
               "threads_done=%zu broadcast_call_p50_us=%lld broadcast_call_max_us=%lld\n",
               clients, connected, threadsIdle, threadsConnected, threadsDone,
               static_cast<long long>(callNanos[callNanos.size() / 2] / 1000),
               static_cast<long long>(callNanos.back() / 1000));

  WaitForLine("exit");
  server->CloseAll(3000);
  (void)app.ShutdownWithTimeout(std::chrono::seconds(3));
  return 0;
}
