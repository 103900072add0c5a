// Round trip of an MCU request through IMcu, the transport and the simulated
// console, beside a bare UDP ping-pong on the same loopback (the limit):
//   BM_BareUdpPingPong  one datagram out, the echo back, two blocking sockets
//   BM_McuRoundTrip     IMcu::GetIOStates: encode, transport lock, send, read
//                       loop, reply slot, decode
// BM_McuRoundTrip reports "x_bare", its median over the ping-pong's median.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "corvane/plugin/hwcontroller/trellum/mcu/mcu.h"
#include "corvane/plugin/hwcontroller/trellum/testing/fakes.h"
#include "corvane/plugin/hwcontroller/trellum/udp/internal/console.h"
#include "sim/console/console_sim.h"

namespace {

namespace trellum = corvane::hwcontroller::trellum;
using Clock = std::chrono::steady_clock;

// A blocking echo on 127.0.0.1 and a client socket connected to it.
struct PingPong {
  int echo = -1;
  int client = -1;
  std::thread thread;

  // A lost datagram costs one time-out instead of hanging the benchmark.
  static int Bound() {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    timeval timeout{.tv_sec = 1, .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    return fd;
  }
  static sockaddr_in Name(int fd) {
    sockaddr_in a{};
    socklen_t n = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    return a;
  }

  PingPong() : echo(Bound()), client(Bound()) {
    sockaddr_in to = Name(echo);
    ::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    thread = std::thread([this] {
      uint8_t buf[2048];
      for (;;) {
        sockaddr_in from{};
        socklen_t n = sizeof(from);
        ssize_t got = ::recvfrom(echo, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &n);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (got <= 0) return;
        ::sendto(echo, buf, static_cast<size_t>(got), 0, reinterpret_cast<sockaddr*>(&from), n);
      }
    });
  }
  ~PingPong() {
    ::shutdown(echo, SHUT_RDWR);
    thread.join();
    ::close(echo);
    ::close(client);
  }
  void RoundTrip() {
    uint8_t out[32] = {0x55, 0xBB};
    uint8_t in[2048];
    ::send(client, out, sizeof(out), 0);
    ::recv(client, in, sizeof(in), 0);
  }
};

class QuietLogger final : public zel::ILogger {
 public:
  bool Enabled(zel::LogLevel) const override { return false; }
  void Write(zel::LogLevel, std::string_view) override {}
  void Flush() override {}
};

struct Link {
  trellum::testing::TaskThreads tasks;
  trellum::testing::EventRecorder events;
  sim::console::ConsoleSim sim;
  std::unique_ptr<trellum::udp::internal::Console> console;
  std::unique_ptr<trellum::udp::api::IUDPHandler> handler;
  trellum::mcu::Manager mcu;

  class Handler final : public trellum::udp::api::IUDPHandler {
   public:
    explicit Handler(trellum::udp::internal::Console& c) : c_(c) {}
    using IUDPHandler::SendMessage;
    zel::Result<corvane::protocol::udp::Frame> SendMessage(
        const corvane::protocol::udp::Header& h,
        std::vector<corvane::protocol::udp::FrameRequestBody> b,
        const std::vector<corvane::protocol::model::McuConnMechanism>& m) override {
      return c_.SendMessage(h, std::move(b), m);
    }
    zel::Error SendQuorinMessage(const corvane::protocol::model::TLVFrame&,
                                 const corvane::protocol::model::Extra&) override {
      return zel::Error("none");
    }

   private:
    trellum::udp::internal::Console& c_;
  };

  Link() {
    if (sim.Start()) std::abort();
    trellum::udp::api::Config config;
    config.SendPort = sim.Port();
    config.FpgaIP = config.McuIP = "127.0.0.1";
    console = std::make_unique<trellum::udp::internal::Console>(
        trellum::udp::internal::Base{.EventDispatcher = &events,
                                     .Exception = &tasks,
                                     .Logger = std::make_shared<QuietLogger>(),
                                     .Config = config},
        "127.0.0.1");
    if (console->Listen()) std::abort();
    sim.SetProgramPort(console->ListenPort());
    console->DialProcessors();
    if (console->StartLoops()) std::abort();
    handler = std::make_unique<Handler>(*console);
    mcu.UDP.Set(handler.get());
  }
  ~Link() {
    console->Shutdown();
    console.reset();
  }
};

template <class F>
double MedianNanos(F&& f, int n) {
  std::vector<double> t(static_cast<size_t>(n));
  for (auto& x : t) {
    auto start = Clock::now();
    f();
    x = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  }
  std::nth_element(t.begin(), t.begin() + n / 2, t.end());
  return t[static_cast<size_t>(n / 2)];
}

void BM_BareUdpPingPong(benchmark::State& state) {
  PingPong p;
  for (auto _ : state) p.RoundTrip();
  state.counters["median_ns"] = MedianNanos([&] { p.RoundTrip(); }, 2000);
}
BENCHMARK(BM_BareUdpPingPong)->UseRealTime();

void BM_McuRoundTrip(benchmark::State& state) {
  Link link;
  auto call = [&] {
    if (!link.mcu.GetIOStates(0).ok()) std::abort();
  };
  for (auto _ : state) call();
  const double mcu = MedianNanos(call, 2000);
  PingPong p;
  const double bare = MedianNanos([&] { p.RoundTrip(); }, 2000);
  state.counters["median_ns"] = mcu;
  state.counters["x_bare"] = mcu / bare;
}
BENCHMARK(BM_McuRoundTrip)->UseRealTime();

// The simulator alone: an encoded MCU request from a plain socket, the
// simulator's reply back to it.
void BM_SimRoundTrip(benchmark::State& state) {
  int fd = PingPong::Bound();
  sim::console::ConsoleSim sim({.programPort = ntohs(PingPong::Name(fd).sin_port)});
  if (sim.Start()) std::abort();
  sockaddr_in to = PingPong::Name(fd);
  to.sin_port = htons(sim.Port());
  ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  auto bodies = corvane::protocol::udp::EncodeFrameRequestBody(0xF1001000, uint8_t{0});
  auto frame = corvane::protocol::udp::GenerateFrame(
      {.Code = 0xF1001000, .DeviceType = 1, .DeviceIndex = 0, .PackageMode = 0, .IsNeedReply = 1},
      std::move(*bodies));
  const auto bytes = *corvane::protocol::udp::EncodeUDPFrame(frame);
  auto call = [&] {
    uint8_t in[2048];
    ::send(fd, bytes.data(), bytes.size(), 0);
    ::recv(fd, in, sizeof(in), 0);
  };
  for (auto _ : state) call();
  state.counters["median_ns"] = MedianNanos(call, 2000);
  sim.Stop();
  ::close(fd);
}
BENCHMARK(BM_SimRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
