// Cost of the runtime's message paths against a direct virtual call:
//   BM_DirectCall     the interface call a component could make instead
//   BM_CommandRoundTrip  AllocCommand + SendCommand + reply, same thread
//   BM_EventSend      AllocEvent + SendEvent to one receiver
//   BM_EventPostDelivered  AllocEvent + PostEvent, waiting until delivered
// Each runtime case reports "x_direct", its time per call over the direct call's.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "zel/zel.h"

namespace {

class IAdder {
 public:
  virtual ~IAdder() = default;
  virtual int Add(int value) = 0;
};

class Adder final : public zel::Component, public IAdder {
 public:
  int Add(int value) override { return total_.fetch_add(value, std::memory_order_relaxed) + value; }
  int64_t Total() const { return total_.load(); }

 protected:
  zel::Error OnReady() override {
    HandleCommand(1, [this](const zel::IMessage& m) {
      return zel::ReplyOk(Add(*zel::AnyCast<int>(m.GetData())));
    });
    HandleEvent(1, [this](const zel::IMessage& m) {
      Add(*zel::AnyCast<int>(m.GetData()));
      return zel::NoReply();
    });
    return {};
  }

 private:
  std::atomic<int> total_{0};
};

std::shared_ptr<zel::IMessageHandler> NewAdder() { return std::make_shared<Adder>(); }

struct Fixture {
  Fixture() {
    zel::RegisterPlugin({.ID = "bench",
                         .version = "1.0.0",
                         .components = {{"go.bench.adder", "1.0.0", &NewAdder}}});
    std::string tmpl = (std::filesystem::temp_directory_path() / "zelbench.XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    const auto config = dir / "zel.toml";
    std::ofstream(config) << "[objects]\n[[objects.object]]\ncomponentID = \"go.bench.adder\"\n"
                             "objectName = \"adder\"\ninitParm = \"{}\"\n";
    app = zel::NewApplication();
    if (zel::Error err = app->Start(config.string())) std::abort();
    adder = *zel::FindObjectAs<Adder>("adder");
    commands = *zel::FindObjectAs<zel::ICommandDispatcher>("commandDispatcher");
    events = *zel::FindObjectAs<zel::IEventDispatcher>("eventDispatcher");
  }
  ~Fixture() {
    app->Stop();
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir;
  std::shared_ptr<zel::IZELApplication> app;
  std::shared_ptr<Adder> adder;
  std::shared_ptr<zel::ICommandDispatcher> commands;
  std::shared_ptr<zel::IEventDispatcher> events;
};

Fixture& F() {
  static Fixture f;
  return f;
}

std::atomic<double> directNs{0};

void Report(benchmark::State& state, std::chrono::steady_clock::time_point start) {
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
  state.counters["ns_per_call"] = ns;
  if (directNs.load() > 0) state.counters["x_direct"] = ns / directNs.load();
}

void BM_DirectCall(benchmark::State& state) {
  IAdder* adder = F().adder.get();
  benchmark::DoNotOptimize(adder);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(adder->Add(1));
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
  directNs = ns;
  state.counters["ns_per_call"] = ns;
}
BENCHMARK(BM_DirectCall);

void BM_CommandRoundTrip(benchmark::State& state) {
  auto& cd = *F().commands;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    zel::Reply r = cd.SendCommand(cd.AllocCommand(1, 1, "bench"));
    benchmark::DoNotOptimize(r.value());
  }
  Report(state, start);
}
BENCHMARK(BM_CommandRoundTrip);

void BM_EventSend(benchmark::State& state) {
  auto& ed = *F().events;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(ed.SendEvent(ed.AllocEvent(1, 1, "bench")));
  Report(state, start);
}
BENCHMARK(BM_EventSend);

void BM_EventPostDelivered(benchmark::State& state) {
  auto& ed = *F().events;
  Adder& adder = *F().adder;
  const auto start = std::chrono::steady_clock::now();
  int64_t posted = 0;
  const int64_t base = adder.Total();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ed.PostEvent(ed.AllocEvent(1, 1, "bench")));
    ++posted;
  }
  // Delivery of everything posted is part of the measured cost.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (adder.Total() - base < posted && std::chrono::steady_clock::now() < limit) {
    std::this_thread::yield();
  }
  Report(state, start);
}
BENCHMARK(BM_EventPostDelivered);

}  // namespace

BENCHMARK_MAIN();
