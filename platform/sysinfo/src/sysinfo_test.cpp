#include "platform/sysinfo/sysinfo.h"

#include <gtest/gtest.h>

namespace platform::sysinfo {
namespace {

const std::string kProc = std::string(SYSINFO_TESTDATA) + "/proc";

TEST(SysinfoFixtureTest, ReadsProcFiles) {
  auto info = NewSystemInfo(kProc);

  // The first measurement without an interval covers the time since boot.
  zel::Result<double> cpu = info->CpuPercent(std::chrono::milliseconds(0));
  ASSERT_TRUE(cpu.ok()) << cpu.error().Text();
  EXPECT_NEAR(*cpu, (9409.0 - 3722.0) / 9409.0 * 100.0, 1e-9);
  // Unchanged counters: no time passed, no use.
  EXPECT_EQ(*info->CpuPercent(std::chrono::milliseconds(0)), 0.0);

  EXPECT_DOUBLE_EQ(*info->MemoryUsedPercent(), 25.0);

  zel::Result<std::vector<std::string>> disks = info->DiskNames();
  ASSERT_TRUE(disks.ok());
  EXPECT_EQ(*disks, (std::vector<std::string>{"/", "/boot/efi", "/media/usb stick"}));

  zel::Result<std::vector<NetIOCounter>> net = info->NetIOCounters();
  ASSERT_TRUE(net.ok()) << net.error().Text();
  ASSERT_EQ(net->size(), 2u);
  EXPECT_EQ((*net)[1], (NetIOCounter{"eth0", 9876543210ull, 1234567, 7000, 900}));
}

TEST(SysinfoFixtureTest, MissingFilesFail) {
  auto info = NewSystemInfo("/nonexistent/proc");
  EXPECT_FALSE(info->CpuPercent(std::chrono::milliseconds(0)).ok());
  EXPECT_FALSE(info->MemoryUsedPercent().ok());
  EXPECT_FALSE(info->DiskNames().ok());
  EXPECT_EQ(info->NetIOCounters().error().Text().rfind("open /nonexistent/proc/net/dev: ", 0), 0u);
}

TEST(SysinfoParseTest, CpuPercentBetween) {
  struct Case {
    CpuTimes a, b;
    double want;
  } cases[] = {
      {{100, 0, 0, 100}, {150, 0, 0, 150}, 50.0},
      {{0, 0, 0, 0, 0}, {0, 0, 0, 80, 20}, 0.0},          // iowait counts as idle
      {{10, 0, 0, 10}, {10, 0, 0, 10}, 0.0},              // no time passed
      {{200, 0, 0, 200}, {100, 0, 0, 100}, 0.0},          // counters went back
      {{0, 0, 0, 0}, {25, 25, 25, 0, 0, 10, 15}, 100.0},  // all busy
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(CpuPercentBetween(c.a, c.b), c.want);
}

TEST(SysinfoParseTest, BadTextsFail) {
  EXPECT_FALSE(ParseProcStat("cpu0 1 2 3 4\n").ok());
  EXPECT_FALSE(ParseProcStat("cpu 1 x 3 4\n").ok());
  EXPECT_FALSE(ParseMemUsedPercent("MemFree: 10 kB\n").ok());
  EXPECT_FALSE(ParseNetDev("eth0: 1 2 3\n").ok());
}

TEST(SysinfoParseTest, MemoryWithoutMemAvailable) {
  // Free, buffers and cache count as available on old kernels.
  EXPECT_DOUBLE_EQ(
      *ParseMemUsedPercent("MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 100 kB\n"),
      75.0);
}

TEST(SysinfoRealTest, RootDiskAndCpuInterval) {
  auto info = NewSystemInfo();
  zel::Result<double> root = info->DiskUsedPercent("/");
  ASSERT_TRUE(root.ok()) << root.error().Text();
  EXPECT_GE(*root, 0.0);
  EXPECT_LE(*root, 100.0);
  zel::Result<double> cpu = info->CpuPercent(std::chrono::milliseconds(50));
  ASSERT_TRUE(cpu.ok());
  EXPECT_GE(*cpu, 0.0);
  EXPECT_LE(*cpu, 100.0);
  EXPECT_FALSE(info->DiskUsedPercent("/nonexistent/disk").ok());
}

}  // namespace
}  // namespace platform::sysinfo
