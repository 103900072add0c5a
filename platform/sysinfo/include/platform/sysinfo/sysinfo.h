// System information: CPU, memory, disk and network use, read from /proc and
// statvfs.
//
//   auto info = platform::sysinfo::NewSystemInfo();
//   zel::Result<double> cpu = info->CpuPercent(std::chrono::milliseconds(500));  // blocks 500 ms
//   zel::Result<double> ram = info->MemoryUsedPercent();
//   for (const std::string& disk : *info->DiskNames()) info->DiskUsedPercent(disk);
//   auto counters = info->NetIOCounters();    // bytes received and sent per adapter
//
// Tests use FakeSystemInfo, or NewSystemInfo with a directory of fixture files
// laid out like /proc (stat, meminfo, mounts, net/dev).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "zel/result.h"

namespace platform::sysinfo {

// The machine's CPU time counters (the "cpu" line of /proc/stat), in ticks.
struct CpuTimes {
  uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
  uint64_t Total() const { return user + nice + system + idle + iowait + irq + softirq + steal; }
  uint64_t Idle() const { return idle + iowait; }
  bool operator==(const CpuTimes&) const = default;
};

// Busy share of the time between two readings, in percent (0 when no time
// passed).
double CpuPercentBetween(const CpuTimes& before, const CpuTimes& after);

// One network adapter's traffic counters.
struct NetIOCounter {
  std::string name;
  uint64_t bytesRecv = 0;
  uint64_t bytesSent = 0;
  uint64_t packetsRecv = 0;
  uint64_t packetsSent = 0;
  bool operator==(const NetIOCounter&) const = default;
};

// One mounted file system (a line of /proc/mounts, escapes decoded).
struct Mount {
  std::string device;      // "/dev/sda1"
  std::string mountPoint;  // "/media/usb stick"
  std::string fsType;      // "ext4"
  bool operator==(const Mount&) const = default;
};

// Parsers of the /proc texts (exposed for tests and for platform/disk).
zel::Result<CpuTimes> ParseProcStat(std::string_view text);
// Used share of the physical memory from /proc/meminfo: (MemTotal -
// MemAvailable) / MemTotal in percent; older kernels without MemAvailable:
// MemFree + Buffers + Cached count as available.
zel::Result<double> ParseMemUsedPercent(std::string_view text);
zel::Result<std::vector<NetIOCounter>> ParseNetDev(std::string_view text);
std::vector<Mount> ParseMounts(std::string_view text);
// The file systems on block devices ("/dev/..."), one per device (its first
// mount), in /proc/mounts order.
std::vector<Mount> BlockDeviceMounts(const std::vector<Mount>& mounts);

class ISystemInfo {
 public:
  virtual ~ISystemInfo() = default;
  // The whole machine's CPU use in percent over `interval` (the call blocks
  // that long). With 0 the use since the previous call (since boot for the
  // first call).
  virtual zel::Result<double> CpuPercent(std::chrono::milliseconds interval) = 0;
  // Used share of the physical memory, in percent.
  virtual zel::Result<double> MemoryUsedPercent() = 0;
  // The disks' names: the mount points of the file systems on block devices,
  // one per device.
  virtual zel::Result<std::vector<std::string>> DiskNames() = 0;
  // Used share of the disk mounted at `name` (statvfs: blocks used over
  // blocks used plus blocks available to users), in percent.
  virtual zel::Result<double> DiskUsedPercent(const std::string& name) = 0;
  // Per-adapter traffic counters (/proc/net/dev), in the kernel's order.
  virtual zel::Result<std::vector<NetIOCounter>> NetIOCounters() = 0;
};

// The real machine; `procRoot` is where /proc is (a fixture directory in
// tests).
std::shared_ptr<ISystemInfo> NewSystemInfo(std::string procRoot = "/proc");

// A test double answering the values set in its public fields; an error set
// in a field's *Error fails that call. Calls never block.
class FakeSystemInfo final : public ISystemInfo {
 public:
  double cpuPercent = 0;
  zel::Error cpuError;
  double memPercent = 0;
  zel::Error memError;
  std::vector<std::string> disks;
  zel::Error disksError;
  std::map<std::string, double> diskPercent;  // missing name: error "no such disk"
  std::vector<NetIOCounter> net;              // answered as set
  zel::Error netError;

  zel::Result<double> CpuPercent(std::chrono::milliseconds interval) override;
  zel::Result<double> MemoryUsedPercent() override;
  zel::Result<std::vector<std::string>> DiskNames() override;
  zel::Result<double> DiskUsedPercent(const std::string& name) override;
  zel::Result<std::vector<NetIOCounter>> NetIOCounters() override;

  // The intervals CpuPercent was asked for.
  std::vector<std::chrono::milliseconds> cpuIntervals;
  // Number of NetIOCounters calls so far.
  int netCalls = 0;

 private:
  std::mutex mu_;
};

}  // namespace platform::sysinfo
