#include "platform/sysinfo/sysinfo.h"

namespace platform::sysinfo {

zel::Result<double> FakeSystemInfo::CpuPercent(std::chrono::milliseconds interval) {
  std::lock_guard lock(mu_);
  cpuIntervals.push_back(interval);
  if (cpuError) return cpuError;
  return cpuPercent;
}

zel::Result<double> FakeSystemInfo::MemoryUsedPercent() {
  std::lock_guard lock(mu_);
  if (memError) return memError;
  return memPercent;
}

zel::Result<std::vector<std::string>> FakeSystemInfo::DiskNames() {
  std::lock_guard lock(mu_);
  if (disksError) return disksError;
  return disks;
}

zel::Result<double> FakeSystemInfo::DiskUsedPercent(const std::string& name) {
  std::lock_guard lock(mu_);
  auto it = diskPercent.find(name);
  if (it == diskPercent.end()) return zel::Error("no such disk");
  return it->second;
}

zel::Result<std::vector<NetIOCounter>> FakeSystemInfo::NetIOCounters() {
  std::lock_guard lock(mu_);
  ++netCalls;
  if (netError) return netError;
  return net;
}

}  // namespace platform::sysinfo
