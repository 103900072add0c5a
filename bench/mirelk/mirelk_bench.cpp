// What one captured event costs the agent's capture thread, from the hook's
// event to the frame in the send queue: the HID report with its held-key
// bookkeeping, the blocking decision over the configured combinations, the
// frame encoding and the queueing. Beside it, in the same run, a bare
// encoding of the same report (Encode of the frame codec).
//   BM_KeyEventToQueuedFrame / BM_MouseEventToQueuedFrame   ns per event
//   BM_BareEncode*                                           ns per encoding
//   x_bare: the event's time over the bare encoding's (the target is 2 at most)
#include <benchmark/benchmark.h>

#include <chrono>

#include "mirelk/plugin/servicehandler/service/monitor/internal/capture.h"
#include "zel/json.h"

namespace {

namespace internal = mirelk::servicehandler::service::internal;
using namespace platform::input;

class Silent final : public zel::ILogger {
 public:
  bool Enabled(zel::LogLevel) const override { return false; }
  void Write(zel::LogLevel, std::string_view) override {}
  void Flush() override {}
};

struct Rig {
  std::shared_ptr<Silent> log = std::make_shared<Silent>();
  internal::SendPool pool{log, 1 << 20};
  internal::Capture capture;
  Rig() : capture(Settings(), log, pool, [](uint32_t) { return false; }, [](int64_t) {}) {
    // The shipped disable-key file's combinations.
    capture.SetCombinations({{{"LMENU", 164}, {"F4", 115}}, {{"RMENU", 165}, {"F4", 115}}, {{"LWIN", 91}},
                             {{"RWIN", 92}}});
    capture.SetMVRState(1);
  }
  static internal::Settings Settings() {
    internal::Settings s;
    s.mvrX = 1920;
    return s;
  }
  void Drain() {
    while (pool.Size() > 0) (void)pool.Pop();
  }
};

double Seconds(const std::function<void()>& f, int n) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Report(benchmark::State& state, double eventSeconds, double bareSeconds, int n) {
  state.counters["bare_ns"] = bareSeconds / n * 1e9;
  state.counters["x_bare"] = eventSeconds / bareSeconds;
}

void BM_KeyEventToQueuedFrame(benchmark::State& state) {
  Rig rig;
  const KeyEvent down{WM_KEYDOWN, 0x41}, up{WM_KEYUP, 0x41};
  double event = 0, bare = 0;
  int n = 0;
  for (auto _ : state) {
    event += Seconds([&] {
      benchmark::DoNotOptimize(rig.capture.OnKey(down));
      benchmark::DoNotOptimize(rig.capture.OnKey(up));
    }, 1);
    state.PauseTiming();
    rig.Drain();
    mirelk::protocol::KVMKeyboardControl r;
    r.Keys[0] = 4;
    const mirelk::protocol::KVMKeyboardControl zero;
    bare += Seconds([&] {
      benchmark::DoNotOptimize(internal::EncodeReport(0x10131F, zel::json::ToValue(r)));
      benchmark::DoNotOptimize(internal::EncodeReport(0x10131F, zel::json::ToValue(zero)));
    }, 1);
    ++n;
    state.ResumeTiming();
  }
  Report(state, event, bare, n);
}

void BM_MouseEventToQueuedFrame(benchmark::State& state) {
  Rig rig;
  double event = 0, bare = 0;
  int n = 0;
  int32_t x = 0;
  for (auto _ : state) {
    const MouseEvent move{WM_MOUSEMOVE, x, 500};
    event += Seconds([&] { rig.capture.OnMouse(move); }, 1);
    state.PauseTiming();
    rig.Drain();
    mirelk::protocol::MouseControl r;
    r.X = static_cast<int16_t>(x);
    r.Y = 500;
    bare += Seconds([&] { benchmark::DoNotOptimize(internal::EncodeReport(0x10131E, zel::json::ToValue(r))); }, 1);
    x = (x + 1) % 3840;
    ++n;
    state.ResumeTiming();
  }
  Report(state, event, bare, n);
}

BENCHMARK(BM_KeyEventToQueuedFrame);
BENCHMARK(BM_MouseEventToQueuedFrame);

}  // namespace

BENCHMARK_MAIN();
