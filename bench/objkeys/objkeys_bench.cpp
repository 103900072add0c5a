// A state report of a device with 64 inputs, 32 screens, 32 layers and 64
// presets, sent as command 1006 to the keyboard service until its data-change
// task has processed it (bindings stored in a user database on a temporary
// SQLite file, key displays pushed). Each round reports a device not seen
// before, so every binding is new. Beside it, alternating in the same run,
// the same 192 binding rows are written into a table of the same shape in a
// temporary SQLite file in one transaction.
//
// BM_ReportToPushes reports median_us (one report), baseline_median_us (the
// rows in one transaction) and x_baseline, the ratio of the two medians.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "corvane/plugin/servicehandler/trellum/keyboard/command/api/command.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/internal/manager/manager.h"
#include "corvane/plugin/servicehandler/trellum/keyboard/command/testing/fakes.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace model = corvane::protocol::model;
namespace config = corvane::protocol::config;
namespace t = corvane::servicehandler::trellum::keyboard::command::testing;
namespace command = corvane::servicehandler::trellum::keyboard::command;

constexpr int kRounds = 40;

// Counts the processed reports; every other line is dropped.
class DoneLogger final : public zel::ILogger {
 public:
  bool Enabled(zel::LogLevel) const override { return true; }
  void Write(zel::LogLevel, std::string_view line) override {
    if (line.find("data-change end") == std::string_view::npos) return;
    std::lock_guard lock(mu_);
    ++done_;
    cv_.notify_all();
  }
  void Flush() override {}
  void WaitFor(int64_t n) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return done_ >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int64_t done_ = 0;
};

void AddKeys(config::KeyCommon& region, int64_t first, int64_t count, int64_t action, int64_t pageKey,
             int64_t pageAction) {
  region.Support = 1;
  for (int64_t k = first; k < first + count; ++k) {
    config::Button b;
    b.ECKey = k;
    b.Functions = {{1, 1, action}};
    region.Buttons.push_back(b);
  }
  config::Button page;
  page.ECKey = pageKey;
  page.Functions = {{1, 1, pageAction}};
  region.Buttons.push_back(page);
}

// The shipped panel's regions: 8 screen, 8 layer, 16 input and 16 preset keys.
config::KeyConfig Panel() {
  config::KeyConfig cfg;
  auto& kb = cfg.Device.Keyboard;
  kb.KeyNumber = 120;
  kb.Device.Support = 1;
  AddKeys(kb.Screen, 8, 8, 1000, 16, 1006);
  AddKeys(kb.Layer, 24, 8, 2000, 32, 2013);
  AddKeys(kb.Input, 40, 16, 3000, 56, 3001);
  AddKeys(kb.Preset, 64, 16, 4000, 80, 4002);
  return cfg;
}

model::TrellumDataChange Report(const std::string& sn) {
  model::TrellumDataChange r;
  r.SN = sn;
  r.Mode = "en";
  for (int64_t i = 0; i < 32; ++i) {
    r.Screens.push_back({i + 1, 2, -1, i == 0 ? 1 : 0, i == 0 ? 2 : 0, "Screen " + std::to_string(i), "", 1});
    r.Layers.push_back({100 + i, 2, 1, 2, i, 2, 0, i, i == 3 ? 1 : 0, "Layer " + std::to_string(i), ""});
  }
  for (int64_t i = 0; i < 64; ++i) {
    r.Inputs.push_back({i, 2, 0, 0, 0, 1, 0, 0, "Input " + std::to_string(i), ""});
    r.Presets.push_back({i + 1, 1, i, "Preset " + std::to_string(i), ""});
  }
  r.Funcs = zel::List<model::Func>{{corvane::protocol::key::ScreenPageDown, "Screen", "", 0}};
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The same rows in a table of the binding table's shape, one transaction.
class RawRows {
 public:
  explicit RawRows(const std::filesystem::path& file) {
    sqlite3_open(file.string().c_str(), &db_);
    sqlite3_exec(db_,
                 "CREATE TABLE t_key_binding (id integer primary key autoincrement, created_at datetime, sn text, "
                 "key integer, object_id integer, relation_id integer, relation_type integer, type integer, "
                 "content text, state integer, icon text, page integer, device_region_state integer)",
                 nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db_,
                       "INSERT INTO t_key_binding (created_at, sn, key, object_id, relation_id, relation_type, "
                       "type, content, state, icon, page, device_region_state) "
                       "VALUES (datetime('now'), ?, ?, ?, ?, ?, ?, ?, ?, '', ?, 0)",
                       -1, &insert_, nullptr);
  }
  ~RawRows() {
    sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }
  bool Write(const std::string& sn, int64_t rows) {
    sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    for (int64_t i = 0; i < rows; ++i) {
      sqlite3_bind_text(insert_, 1, sn.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert_, 2, i % 16);
      sqlite3_bind_int64(insert_, 3, i);
      sqlite3_bind_int64(insert_, 4, 0);
      sqlite3_bind_int64(insert_, 5, 0);
      sqlite3_bind_int64(insert_, 6, 1 + i % 4);
      const std::string content = "Object " + std::to_string(i);
      sqlite3_bind_text(insert_, 7, content.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert_, 8, 501);
      sqlite3_bind_int64(insert_, 9, 1 + i / 16);
      if (sqlite3_step(insert_) != SQLITE_DONE) return false;
      sqlite3_reset(insert_);
    }
    return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

void BM_ReportToPushes(benchmark::State& state) {
  // The store's statement log goes to standard output: keep it off the report.
  fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);

  t::RealDataCenter dc(Panel());
  t::PushSink sink;
  auto logger = std::make_shared<DoneLogger>();
  auto m = std::make_shared<command::internal::manager::Manager>();
  m->DataCenter.Set(dc.get());
  m->Pusher.Set(&sink);
  m->Ostrand.Set(&sink);
  m->SetLogger(logger);
  m->SetObjectName(std::string(command::api::ObjectName));
  m->HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemReady));
  const auto raw = std::filesystem::temp_directory_path() / ("objkeys_bench_raw_" + std::to_string(::getpid()) + ".db");
  std::filesystem::remove(raw);
  RawRows rows(raw);

  std::vector<double> reports, baseline;
  int64_t round = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRounds; ++i) {
      ++round;
      const std::string sn = "SN" + std::to_string(round);
      const model::TrellumDataChange r = Report(sn);
      auto start = Clock::now();
      m->HandleMessage(*zel::AllocMessage(zel::kMessageTypeCommand, command::api::CommandDataChange, r));
      logger->WaitFor(round);
      reports.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      sink.Clear();

      start = Clock::now();
      if (!rows.Write(sn, 192)) state.SkipWithError("raw insert failed");
      baseline.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
  }
  m->HandleMessage(*zel::AllocMessage(zel::kMessageTypeSystem, zel::kSystemStop));
  fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(null);
  std::filesystem::remove(raw);

  const double median = Median(reports), base = Median(baseline);
  state.counters["median_us"] = median;
  state.counters["baseline_median_us"] = base;
  state.counters["x_baseline"] = base > 0 ? median / base : 0;
}
BENCHMARK(BM_ReportToPushes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
