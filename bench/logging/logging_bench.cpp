// Two lines per request, as the timing middleware writes them, from four
// request threads at once, to standard output and a rotating file (as the
// shipped zel.toml sets up the loggers). Standard output goes to a file in
// a temporary directory while a benchmark runs.
//
//   BM_SyncFlushPerLine   baseline: one synchronous spdlog logger whose
//                         console sink flushes every line under spdlog's one
//                         console lock (the former set-up)
//   BM_Async              the runtime's loggers: queued, written by one
//                         thread, flushed shortly after; the time includes
//                         writing out the queue at the end
//   BM_AsyncLevelError    the same with the logger at "error": the lines are
//                         not made at all
//
// x_baseline is the time per request against the baseline's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "logger_manager.h"
#include "zel/logger.h"

namespace {

namespace fs = std::filesystem;
constexpr const char* kPattern = "[%Y-%m-%d %H:%M:%S.%e] [%L] [%n] %v";

// What the timing middleware renders for GET ~/version.
const std::string kRequest =
    "\n\t[127.0.0.1] [GET] [/tessil/v1/corvane/version] [0]\n    uuid: "
    "0f8fad5b-d9cb-469f-a165-70867728950e\n    cost: 0s\n    requestBody: \n    responseBody: ";
const std::string kResponse =
    "\n\t[127.0.0.1] [GET] [/tessil/v1/corvane/version] [200]\n    uuid: "
    "0f8fad5b-d9cb-469f-a165-70867728950e\n    cost: 0s\n    requestBody: \n    responseBody: {\n"
    "  \"code\": 0,\n  \"data\": \"V0.0.1__\",\n  \"message\": \"ok\"\n}";

struct Stage {
  fs::path dir;
  int savedStdout = -1;
  std::shared_ptr<spdlog::logger> sync;
  zel::LoggerPtr async;
  uint64_t droppedBefore = 0;
};
Stage g;
// The baseline's time per request, by thread count.
std::atomic<double> baselineNs[5];

void Begin() {
  std::string tmpl = (fs::temp_directory_path() / "logbench.XXXXXX").string();
  g.dir = ::mkdtemp(tmpl.data());
  std::fflush(stdout);
  g.savedStdout = ::dup(STDOUT_FILENO);
  const int fd = ::open((g.dir / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
}

void End() {
  std::fflush(stdout);
  ::dup2(g.savedStdout, STDOUT_FILENO);
  ::close(g.savedStdout);
  fs::remove_all(g.dir);
}

void SetUpSync(const benchmark::State&) {
  Begin();
  auto console = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
      (g.dir / "corvane.log").string(), 10 * 1024 * 1024, 5);
  for (auto& s : std::initializer_list<spdlog::sink_ptr>{console, file}) {
    s->set_formatter(std::make_unique<spdlog::pattern_formatter>(kPattern));
  }
  g.sync = std::make_shared<spdlog::logger>("default", spdlog::sinks_init_list{console, file});
  g.sync->set_level(spdlog::level::trace);
  g.sync->flush_on(spdlog::level::err);
}
void TearDownSync(const benchmark::State&) {
  g.sync->flush();
  g.sync.reset();
  End();
}

void SetUpAsync(const std::string& level) {
  Begin();
  std::vector<zel::internal::AppenderConfig> appenders = {
      {.name = "console", .type = "console", .target = "stdout"},
      {.name = "file", .type = "file", .path = (g.dir / "corvane.log").string(),
       .pattern = kPattern, .maxSize = 10 * 1024 * 1024, .maxBackups = 5},
  };
  std::vector<zel::internal::LoggerConfig> loggers = {
      {.name = "timing", .level = level, .appenders = {"console", "file"}}};
  if (zel::Error err = zel::internal::ConfigureLoggers(loggers, appenders)) std::abort();
  g.async = *zel::GetLogger("timing");
  g.droppedBefore = zel::internal::DroppedLogLines();
}
void SetUpAsyncInfo(const benchmark::State&) { SetUpAsync("info"); }
void SetUpAsyncError(const benchmark::State&) { SetUpAsync("error"); }
void TearDownAsync(const benchmark::State&) {
  zel::TerminateLoggers();
  g.async.reset();
  End();
}

void Report(benchmark::State& state, std::chrono::steady_clock::time_point start, bool baseline) {
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());
  state.counters["ns_per_request"] = benchmark::Counter(ns, benchmark::Counter::kAvgThreads);
  std::atomic<double>& base = baselineNs[std::min(state.threads(), 4)];
  if (baseline) {
    if (state.thread_index() == 0) base = ns;
  } else if (base.load() > 0) {
    state.counters["x_baseline"] =
        benchmark::Counter(ns / base.load(), benchmark::Counter::kAvgThreads);
  }
}

void BM_SyncFlushPerLine(benchmark::State& state) {
  spdlog::logger& logger = *g.sync;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::string req = zel::Format("LOG_TESSIL_REQ: %v", kRequest);
    logger.info(spdlog::string_view_t(req.data(), req.size()));
    std::string resp = zel::Format("LOG_CORVANE_RESP: %v", kResponse);
    logger.info(spdlog::string_view_t(resp.data(), resp.size()));
  }
  Report(state, start, true);
}

void BM_Async(benchmark::State& state) {
  zel::ILogger& logger = *g.async;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    logger.Info("LOG_TESSIL_REQ: %v", kRequest);
    logger.Info("LOG_CORVANE_RESP: %v", kResponse);
  }
  // What is still queued is part of the cost.
  if (state.thread_index() == 0) zel::FlushLoggers();
  Report(state, start, false);
  if (state.thread_index() == 0) {
    state.counters["dropped"] =
        static_cast<double>(zel::internal::DroppedLogLines() - g.droppedBefore);
  }
}

BENCHMARK(BM_SyncFlushPerLine)
    ->Setup(SetUpSync)
    ->Teardown(TearDownSync)
    ->ThreadRange(1, 4)
    ->UseRealTime();
BENCHMARK(BM_Async)
    ->Name("BM_Async")
    ->Setup(SetUpAsyncInfo)
    ->Teardown(TearDownAsync)
    ->ThreadRange(1, 4)
    ->UseRealTime();
BENCHMARK(BM_Async)
    ->Name("BM_AsyncLevelError")
    ->Setup(SetUpAsyncError)
    ->Teardown(TearDownAsync)
    ->ThreadRange(1, 4)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
