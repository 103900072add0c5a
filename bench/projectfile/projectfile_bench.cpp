// The check of a 1 GiB project file (two device blocks) beside a bare MD5
// pass over the same bytes, both from the page cache after a first read. The
// check reads the heads and block heads and then digests the file once, so
// its ratio to the bare pass should stay at or below 1.2x. The write of the
// same file is shown for scale. Size: PROJECT_BENCH_MIB (default 1024).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "corvane/common/util/md5check/md5check.h"
#include "corvane/plugin/servicehandler/project/project/internal/projectfile.h"

namespace {

namespace fs = std::filesystem;
namespace pf = corvane::servicehandler::project::project::projectfile;
namespace model = corvane::protocol::model;

struct Files {
  fs::path dir = fs::temp_directory_path() / ("projectfile_bench_" + std::to_string(::getpid()));
  fs::path blocks = dir / "blocks", project = dir / "big.kprj";
  int64_t blockA = 0, blockB = 0;
  Files() {
    fs::create_directories(dir);
    const char* mib = std::getenv("PROJECT_BENCH_MIB");
    const int64_t total = (mib ? std::atoll(mib) : 1024) << 20;
    blockA = total / 4;
    blockB = total - blockA;
    std::ofstream out(blocks, std::ios::binary);
    std::string chunk(1 << 20, '\0');
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131 + 7);
    for (int64_t len : {blockA, blockB}) {
      std::string head = {2, 0};
      for (int i = 0; i < 4; ++i) head.push_back(static_cast<char>((len >> (8 * i)) & 0xFF));
      out << head;
      for (int64_t left = len; left > 0; left -= static_cast<int64_t>(chunk.size())) {
        out.write(chunk.data(), static_cast<std::streamsize>(std::min<int64_t>(left, chunk.size())));
      }
    }
  }
  ~Files() { fs::remove_all(dir); }
  zel::Error Write() const {
    model::ProjectNodeInfo a, b;
    a.SN = "A";
    b.SN = "B";
    return pf::Write(project.string(), "1.0.0", {"p", "bench", {a, b}},
                     {{blocks.string(), 0, 6 + blockA}, {blocks.string(), 6 + blockA, 6 + blockB}});
  }
};

Files* g_files = nullptr;

void BM_WriteProjectFile(benchmark::State& state) {
  for (auto _ : state) {
    if (auto err = g_files->Write()) state.SkipWithError(err.Text().c_str());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(g_files->project)));
}
BENCHMARK(BM_WriteProjectFile)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_CheckProjectFile(benchmark::State& state) {
  for (auto _ : state) {
    auto info = pf::Check(g_files->project.string());
    if (!info.ok()) state.SkipWithError(info.error().Text().c_str());
    benchmark::DoNotOptimize(info);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(g_files->project)));
}
BENCHMARK(BM_CheckProjectFile)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_BareMD5(benchmark::State& state) {
  for (auto _ : state) {
    auto md5 = corvane::util::md5check::MD5Sum(g_files->project.string(), 0, 0);
    benchmark::DoNotOptimize(md5);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(g_files->project)));
}
BENCHMARK(BM_BareMD5)->Iterations(3)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) ns_[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
  void PrintRatio() const {
    auto check = ns_.find("BM_CheckProjectFile/iterations:3"), bare = ns_.find("BM_BareMD5/iterations:3");
    if (check == ns_.end() || bare == ns_.end()) return;
    std::printf("\ncheck / bare MD5 = %.3fx (target <= 1.2x)\n", check->second / bare->second);
  }

 private:
  std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Files files;
  g_files = &files;
  if (auto err = files.Write()) {
    std::fprintf(stderr, "%s\n", err.Text().c_str());
    return 1;
  }
  (void)corvane::util::md5check::MD5Sum(files.project.string(), 0, 0);  // into the page cache
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  benchmark::Shutdown();
  return 0;
}
