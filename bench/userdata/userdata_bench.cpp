// Writes per second of a typical setting (a panel light) through the
// user-data store, beside raw SQLite inserts in one transaction; prints the
// ratio of the two at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "corvane/common/protocol/model/panel.h"
#include "corvane/plugin/datacenter/manager/internal/userdata/userdata.h"

namespace {

namespace fs = std::filesystem;
namespace ud = corvane::datacenter::manager::internal::userdata;
namespace pm = corvane::protocol::model;
namespace tag = corvane::datacenter::api::tag;

fs::path TempDir(const char* name) {
  fs::path dir = fs::temp_directory_path() / (std::string(name) + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "upgrade");
  return dir;
}

// The store is silent: its debug and info lines would measure the logger.
class QuietLogger : public zel::ILogger {
 public:
  bool Enabled(zel::LogLevel level) const override { return level >= zel::LogLevel::Error; }
  void Write(zel::LogLevel, std::string_view) override {}
  void Flush() override {}
};

void BM_SetLightThroughStore(benchmark::State& state) {
  fs::path dir = TempDir("userdata_bench_store_");
  ud::UserDataSettings settings;
  settings.DataBase.Path = (dir / "user.db").string();
  settings.DataBase.BackUpPath = (dir / "user_bak.db").string();
  settings.DataBase.UpgradeScriptDir = "./upgrade";
  settings.DataBase.Version = "1.0.0";
  settings.ProgramDir = dir.string();
  auto store = ud::NewUserDataStore(nullptr, settings, std::make_shared<QuietLogger>());
  pm::Light light;
  light.LightType = 1;
  light.Index = 1;
  (void)store->SetData(tag::DataCenterLightInit, light, {});
  int64_t n = 0;
  for (auto _ : state) {
    light.Brightness = ++n % 100;
    zel::Error err = store->Set(tag::DataCenterLight, light, {}).error();
    if (err) state.SkipWithError(err.Text().c_str());
  }
  state.SetItemsProcessed(state.iterations());
  store.reset();
  fs::remove_all(dir);
}
BENCHMARK(BM_SetLightThroughStore)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RawInsertsInOneTransaction(benchmark::State& state) {
  fs::path dir = TempDir("userdata_bench_raw_");
  sqlite3* db = nullptr;
  sqlite3_open((dir / "raw.db").string().c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE t (a integer, b integer)", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t (a, b) VALUES (?, ?)", -1, &st, nullptr);
  int64_t n = 0;
  for (auto _ : state) {
    sqlite3_bind_int64(st, 1, ++n);
    sqlite3_bind_int64(st, 2, n % 100);
    if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations());
  fs::remove_all(dir);
}
BENCHMARK(BM_RawInsertsInOneTransaction)->Unit(benchmark::kMicrosecond)->UseRealTime();

class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) rates_[r.run_name.function_name] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double store = reporter.rates_["BM_SetLightThroughStore"];
  double raw = reporter.rates_["BM_RawInsertsInOneTransaction"];
  if (store > 0 && raw > 0) {
    std::printf(
        "light writes through the store: %.0f/s, raw inserts in one transaction: %.0f/s, "
        "ratio raw/store: %.1f\n",
        store, raw, raw / store);
  }
  benchmark::Shutdown();
  return 0;
}
