// The KVM forwarding's pointer lag while the MCU is slow: the agent's mouse
// reports arrive at 1 kHz, each one position further right; the MCU (the real
// command set over UDP to the simulated console) answers each mouse request
// after a delay. The lag of a report is the time from its arrival to the
// answer of the first MCU request that carries its position or a newer one.
//   BM_KvmLag   p95_lag_ns: the 95th percentile of that lag
//               bare_p95_ns: a bare MouseControl round trip to the same MCU,
//                            measured in the same run
//               x_bare: their ratio (the target is 2.5 at most: a report
//                       waits for the request in progress and its own)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "corvane/common/protocol/key/key.h"
#include "corvane/common/protocol/model/panel.h"
#include "corvane/plugin/hwcontroller/trellum/mcu/mcu.h"
#include "corvane/plugin/hwcontroller/trellum/testing/sim_link.h"
#include "corvane/plugin/hwcontroller/trellum/testing/unused_mcu.h"
#include "corvane/plugin/servicehandler/trellum/kvm/kvm.h"
#include "sim/console/console_sim.h"

namespace {

namespace trellum = corvane::hwcontroller::trellum;
namespace kvm = corvane::servicehandler::trellum::kvm;
namespace model = corvane::protocol::model;
namespace config = corvane::protocol::config;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kMcuDelay = 3ms;
constexpr int kReports = 2000;  // two seconds at 1 kHz

double P95(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(v.size() * 95 / 100)];
}

// Forwards to the real MCU and notes when each position was answered.
class TimedMcu final : public trellum::testing::UnusedMcu {
 public:
  explicit TimedMcu(trellum::mcu::api::IMcu& mcu) : mcu_(mcu) {}
  zel::Error MouseControl(model::KVMMouseControl p) override {
    zel::Error err = mcu_.MouseControl(p);
    std::lock_guard lock(mu_);
    answered.emplace_back(p.X, Clock::now());
    return err;
  }
  zel::Error KeyboardControl(model::KeyboardControl p) override { return mcu_.KeyboardControl(p); }
  std::vector<std::pair<uint16_t, Clock::time_point>> answered;
  std::mutex mu_;

 private:
  trellum::mcu::api::IMcu& mcu_;
};

class OneMvr final : public corvane::servicehandler::trellum::mvr::api::IMvr {
 public:
  int64_t GetMVRSelectSource() override { return 0; }
  corvane::servicehandler::trellum::mvr::api::MVRStates GetMVRStates() override { return {1, 0, 0}; }
  std::vector<int64_t> GetEnableSources(
      const corvane::servicehandler::trellum::mvr::api::MVRStates& s) override {
    return corvane::servicehandler::trellum::mvr::api::EnableSources(s);
  }
  zel::Result<int64_t> PutNextSource() override { return int64_t{0}; }
};

// The main screen (1920 wide, the picture from x 0) and one active preset
// of one 32767-pixel screen: every report position maps to its own MCU x.
class Store final : public corvane::datacenter::api::DataCenter {
 public:
  zel::Result<zel::Any> GetData(corvane::datacenter::api::tag::DataTag t,
                                const corvane::datacenter::api::Keys&) override {
    if (t == corvane::datacenter::api::tag::DataCenterScreenXMLConfig) {
      config::ScreenConfig c;
      config::Screen s;
      s.Layout.Width = 1920;
      s.Layout.Height = 1080;
      c.Device.Screens.push_back(s);
      return zel::Any(c);
    }
    return zel::Any(std::vector<model::KVMPreset>{Preset()});
  }
  zel::Result<zel::Any> SetData(corvane::datacenter::api::tag::DataTag, zel::Any v,
                                const corvane::datacenter::api::Keys&) override {
    return v;
  }
  zel::Error DeleteData(corvane::datacenter::api::tag::DataTag,
                        const corvane::datacenter::api::Keys&) override {
    return {};
  }
  static model::KVMPreset Preset() {
    model::KVMPreset p;
    p.ID = 1;
    p.Active = 1;
    p.KVMPresetInfo.MainScreenIndex = 0;
    p.KVMPresetInfo.MediaScreens = zel::List<model::KVMScreen>(
        std::vector<model::KVMScreen>{{1, 1, 0, 32767, 1080}});
    return p;
  }
};

struct Rig {
  trellum::testing::SimLink link{std::make_shared<trellum::testing::QuietLogger>()};
  trellum::mcu::Manager mcu;
  Rig() {
    if (link.Start(/*greet=*/false)) std::abort();
    mcu.UDP.Set(link.handler.get());
    sim::console::Rule slow;
    slow.delay = kMcuDelay;
    link.sim.SetRule(sim::console::kMcu, 0xE1000000, slow);
  }
};

void BM_KvmLag(benchmark::State& state) {
  Rig rig;
  double p95 = 0, bare = 0;
  for (auto _ : state) {
    // The bare round trip first, with the same MCU and delay.
    std::vector<double> rt;
    for (int i = 0; i < 200; ++i) {
      const auto start = Clock::now();
      if (rig.mcu.MouseControl({0, static_cast<uint16_t>(i), 0, 0})) std::abort();
      rt.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    bare = P95(rt);

    TimedMcu timed(rig.mcu);
    OneMvr mvr;
    Store store;
    trellum::testing::TaskThreads tasks;
    kvm::KVM service;
    service.SetLogger(std::make_shared<trellum::testing::QuietLogger>());
    service.Mcu.Set(&timed);
    service.MVR.Set(&mvr);
    service.DataCenter.Set(&store);
    service.Exception.Set(&tasks);
    auto system = [&](uint32_t code) {
      (void)service.HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, code));
    };
    system(zel::kSystemReady);
    system(zel::kSystemRun);
    model::KVMState on{0, corvane::protocol::key::State::MediaKeyEnable, false};
    if (!service.HandleMessage(*zel::AllocMessage(zel::kMessageTypeEvent, 1018, zel::Any(on))).ok() ||
        !service.Enabled()) {
      std::abort();
    }
    const kvm::MouseParam param = service.Param();
    std::vector<Clock::time_point> sentAt(kReports);
    std::vector<uint16_t> mcuX(kReports);
    auto next = Clock::now();
    for (int i = 0; i < kReports; ++i) {
      const uint16_t x = static_cast<uint16_t>(i % 1900);
      mcuX[static_cast<size_t>(i)] = kvm::MapToMcu({0, x, 500, 0}, param).X;
      std::this_thread::sleep_until(next);
      next += 1ms;
      const std::string json = zel::Format(R"({"keyState":0,"x":%d,"y":500,"wheel":0})", x);
      sentAt[static_cast<size_t>(i)] = Clock::now();
      (void)service.HandleMessage(*zel::AllocMessage(
          zel::kMessageTypeEvent, 1026, zel::Any(zel::Bytes(json.begin(), json.end()))));
    }
    std::this_thread::sleep_for(4 * kMcuDelay + 20ms);
    system(zel::kSystemStop);
    tasks.Join();

    // Report i is served by the first answer at or after its arrival whose
    // position is its own or a later report's.
    std::map<uint16_t, int> indexOf;  // MCU x -> latest report index with it
    std::vector<double> lag;
    size_t a = 0;
    const auto& answered = timed.answered;
    for (int i = 0; i < kReports; ++i) {
      const auto at = sentAt[static_cast<size_t>(i)];
      while (a < answered.size()) {
        const auto& [x, when] = answered[a];
        // Which report does this answer carry? The newest one sent before it
        // with this position.
        int carried = -1;
        for (int j = i; j < kReports && sentAt[static_cast<size_t>(j)] <= when; ++j) {
          if (mcuX[static_cast<size_t>(j)] == x) carried = j;
        }
        if (when >= at && carried >= i) break;
        ++a;
      }
      if (a == answered.size()) break;
      lag.push_back(std::chrono::duration<double, std::nano>(answered[a].second - at).count());
    }
    p95 = P95(lag);
    state.counters["answered"] = static_cast<double>(answered.size());
    state.counters["served"] = static_cast<double>(lag.size());
  }
  state.counters["p95_lag_ns"] = p95;
  state.counters["bare_p95_ns"] = bare;
  state.counters["x_bare"] = p95 / bare;
}
BENCHMARK(BM_KvmLag)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
