// Round trip of an MCU request through IMcu, the transport and the simulated
// console, beside a bare UDP ping-pong on the same loopback (the limit):
//   BM_BareUdpPingPong  one datagram out, the echo back, two blocking sockets
//   BM_McuRoundTrip     IMcu::GetIOStates: encode, transport lock, send, read
//                       loop, reply slot, decode
// BM_McuRoundTrip reports "x_bare", its median over the median of a bare
// ping-pong run alternately with it.
//
// Where the time goes: on a virtual machine, putting a sleeping thread back
// on an idle core costs far more than the work (tens of microseconds). The
// bare ping-pong pays that twice per round trip; the link paid it for the
// simulator, the read loop and the waiting request. The request now watches
// its reply slot for a short while before it sleeps, which leaves the link
// with the same two wake-ups as the ping-pong.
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
#include "corvane/plugin/hwcontroller/trellum/testing/sim_link.h"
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

using trellum::testing::QuietLogger;

// The transport against the simulator, the command set on top.
struct Link {
  trellum::testing::SimLink link{std::make_shared<QuietLogger>()};
  trellum::mcu::Manager mcu;

  Link() {
    if (link.Start(/*greet=*/false)) std::abort();
    mcu.UDP.Set(link.handler.get());
  }
};

double Nanos(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

double Median(std::vector<double> t) {
  std::nth_element(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(t.size() / 2), t.end());
  return t[t.size() / 2];
}

template <class F>
double MedianNanos(F&& f, int n) {
  std::vector<double> t(static_cast<size_t>(n));
  for (auto& x : t) {
    auto start = Clock::now();
    f();
    x = Nanos(start);
  }
  return Median(std::move(t));
}

void BM_BareUdpPingPong(benchmark::State& state) {
  PingPong p;
  for (auto _ : state) p.RoundTrip();
  state.counters["median_ns"] = MedianNanos([&] { p.RoundTrip(); }, 2000);
}
BENCHMARK(BM_BareUdpPingPong)->UseRealTime();

// The ratio comes from calls that alternate between the link and the bare
// ping-pong, so that both see the same state of the machine (wake-up costs
// of idle cores differ a lot between a quiet and a busy moment).
void BM_McuRoundTrip(benchmark::State& state) {
  Link link;
  auto call = [&] {
    if (!link.mcu.GetIOStates(0).ok()) std::abort();
  };
  for (auto _ : state) call();
  PingPong p;
  constexpr int kPairs = 3000;
  std::vector<double> mcu, bare;
  mcu.reserve(kPairs);
  bare.reserve(kPairs);
  for (int i = 0; i < kPairs; ++i) {
    auto start = Clock::now();
    call();
    mcu.push_back(Nanos(start));
    start = Clock::now();
    p.RoundTrip();
    bare.push_back(Nanos(start));
  }
  const double m = Median(std::move(mcu));
  const double b = Median(std::move(bare));
  state.counters["median_ns"] = m;
  state.counters["bare_median_ns"] = b;
  state.counters["x_bare"] = m / b;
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
