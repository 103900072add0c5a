#include "platform/sysinfo/sysinfo.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "zel/format.h"

namespace platform::sysinfo {
namespace {

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> out;
  std::istringstream in{std::string(line)};
  std::string f;
  while (in >> f) out.push_back(f);
  return out;
}

bool ParseU64(const std::string& s, uint64_t& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(s.c_str(), &end, 10);
  if (errno != 0 || end == nullptr || *end != '\0' || s[0] == '-') return false;
  out = v;
  return true;
}

zel::Result<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return zel::Errorf("open %s: %s", path, std::strerror(errno));
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// /proc/mounts writes blanks, tabs, newlines and backslashes as octal escapes.
std::string Unescape(std::string_view s) {
  auto oct = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && oct(s[i + 1]) && oct(s[i + 2]) && oct(s[i + 3])) {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
      continue;
    }
    out += s[i];
  }
  return out;
}

class SystemInfo final : public ISystemInfo {
 public:
  explicit SystemInfo(std::string procRoot) : root_(std::move(procRoot)) {}

  zel::Result<double> CpuPercent(std::chrono::milliseconds interval) override {
    zel::Result<CpuTimes> first = ReadCpu();
    if (!first.ok()) return first.error();
    CpuTimes before;
    if (interval.count() <= 0) {
      std::lock_guard lock(mu_);
      before = last_;
      last_ = *first;
      return CpuPercentBetween(before, *first);
    }
    std::this_thread::sleep_for(interval);
    zel::Result<CpuTimes> second = ReadCpu();
    if (!second.ok()) return second.error();
    {
      std::lock_guard lock(mu_);
      last_ = *second;
    }
    return CpuPercentBetween(*first, *second);
  }

  zel::Result<double> MemoryUsedPercent() override {
    zel::Result<std::string> text = ReadFile(root_ + "/meminfo");
    if (!text.ok()) return text.error();
    return ParseMemUsedPercent(*text);
  }

  zel::Result<std::vector<std::string>> DiskNames() override {
    zel::Result<std::string> text = ReadFile(root_ + "/mounts");
    if (!text.ok()) return text.error();
    std::vector<std::string> names;
    for (const Mount& m : BlockDeviceMounts(ParseMounts(*text))) names.push_back(m.mountPoint);
    return names;
  }

  zel::Result<double> DiskUsedPercent(const std::string& name) override {
    struct statvfs st {};
    if (statvfs(name.c_str(), &st) != 0) {
      return zel::Errorf("statvfs %s: %s", name, std::strerror(errno));
    }
    // As df computes it: used over what users can fill (used + available).
    const double used = static_cast<double>(st.f_blocks - st.f_bfree);
    const double total = used + static_cast<double>(st.f_bavail);
    if (total <= 0) return 0.0;
    return used / total * 100.0;
  }

  zel::Result<std::vector<NetIOCounter>> NetIOCounters() override {
    zel::Result<std::string> text = ReadFile(root_ + "/net/dev");
    if (!text.ok()) return text.error();
    return ParseNetDev(*text);
  }

 private:
  zel::Result<CpuTimes> ReadCpu() {
    zel::Result<std::string> text = ReadFile(root_ + "/stat");
    if (!text.ok()) return text.error();
    return ParseProcStat(*text);
  }

  std::string root_;
  std::mutex mu_;
  CpuTimes last_;
};

}  // namespace

double CpuPercentBetween(const CpuTimes& before, const CpuTimes& after) {
  if (after.Total() <= before.Total()) return 0;
  const double total = static_cast<double>(after.Total() - before.Total());
  const double idle =
      after.Idle() >= before.Idle() ? static_cast<double>(after.Idle() - before.Idle()) : 0.0;
  double busy = (total - idle) / total * 100.0;
  if (busy < 0) busy = 0;
  if (busy > 100) busy = 100;
  return busy;
}

zel::Result<CpuTimes> ParseProcStat(std::string_view text) {
  for (std::string_view line : Lines(text)) {
    std::vector<std::string> f = Fields(line);
    if (f.empty() || f[0] != "cpu") continue;
    if (f.size() < 5) return zel::Error("parse /proc/stat: cpu line has too few fields");
    uint64_t v[8] = {};
    for (size_t i = 1; i < f.size() && i <= 8; ++i) {
      if (!ParseU64(f[i], v[i - 1])) {
        return zel::Errorf("parse /proc/stat: bad cpu field %q", f[i]);
      }
    }
    return CpuTimes{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
  }
  return zel::Error("parse /proc/stat: no cpu line");
}

zel::Result<double> ParseMemUsedPercent(std::string_view text) {
  uint64_t total = 0, available = 0, freeKb = 0, buffers = 0, cached = 0;
  bool haveTotal = false, haveAvailable = false;
  for (std::string_view line : Lines(text)) {
    std::vector<std::string> f = Fields(line);
    if (f.size() < 2) continue;
    uint64_t v = 0;
    if (!ParseU64(f[1], v)) continue;
    if (f[0] == "MemTotal:") total = v, haveTotal = true;
    if (f[0] == "MemAvailable:") available = v, haveAvailable = true;
    if (f[0] == "MemFree:") freeKb = v;
    if (f[0] == "Buffers:") buffers = v;
    if (f[0] == "Cached:") cached = v;
  }
  if (!haveTotal || total == 0) return zel::Error("parse /proc/meminfo: no MemTotal");
  if (!haveAvailable) available = freeKb + buffers + cached;
  if (available > total) available = total;
  return static_cast<double>(total - available) / static_cast<double>(total) * 100.0;
}

zel::Result<std::vector<NetIOCounter>> ParseNetDev(std::string_view text) {
  std::vector<NetIOCounter> out;
  for (std::string_view line : Lines(text)) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;  // the two heading lines
    std::vector<std::string> name = Fields(line.substr(0, colon));
    std::vector<std::string> f = Fields(line.substr(colon + 1));
    if (name.size() != 1 || f.size() < 16) {
      return zel::Errorf("parse /proc/net/dev: bad line %q", std::string(line));
    }
    NetIOCounter c;
    c.name = name[0];
    if (!ParseU64(f[0], c.bytesRecv) || !ParseU64(f[1], c.packetsRecv) ||
        !ParseU64(f[8], c.bytesSent) || !ParseU64(f[9], c.packetsSent)) {
      return zel::Errorf("parse /proc/net/dev: bad counters of %s", c.name);
    }
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<Mount> ParseMounts(std::string_view text) {
  std::vector<Mount> out;
  for (std::string_view line : Lines(text)) {
    std::vector<std::string> f = Fields(line);
    if (f.size() < 3) continue;
    out.push_back({Unescape(f[0]), Unescape(f[1]), Unescape(f[2])});
  }
  return out;
}

std::vector<Mount> BlockDeviceMounts(const std::vector<Mount>& mounts) {
  std::vector<Mount> out;
  for (const Mount& m : mounts) {
    if (m.device.rfind("/dev/", 0) != 0) continue;
    if (m.device.rfind("/dev/loop", 0) == 0) continue;  // images (snaps, ISO files)
    bool seen = false;
    for (const Mount& o : out) seen = seen || o.device == m.device;
    if (!seen) out.push_back(m);
  }
  return out;
}

std::shared_ptr<ISystemInfo> NewSystemInfo(std::string procRoot) {
  return std::make_shared<SystemInfo>(std::move(procRoot));
}

}  // namespace platform::sysinfo
