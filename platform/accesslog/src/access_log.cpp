#include "platform/accesslog/access_log.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "zel/format.h"

namespace platform::accesslog {

namespace {

// Big-endian reader over a TZif file; every read checks the bounds.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool Skip(size_t n) {
    if (data_.size() - pos_ < n) return false;
    pos_ += n;
    return true;
  }
  bool Int(size_t width, int64_t& out) {
    if (data_.size() - pos_ < width) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v = (v << 8) | static_cast<uint8_t>(data_[pos_ + i]);
    pos_ += width;
    if (width == 4) {
      out = static_cast<int32_t>(static_cast<uint32_t>(v));
    } else if (width == 1) {
      out = static_cast<int64_t>(v);
    } else {
      out = static_cast<int64_t>(v);
    }
    return true;
  }
  std::string_view Take(size_t n) {
    if (data_.size() - pos_ < n) return {};
    std::string_view s = data_.substr(pos_, n);
    pos_ += n;
    return s;
  }
  size_t pos() const { return pos_; }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

struct Header {
  int64_t isutcnt = 0, isstdcnt = 0, leapcnt = 0, timecnt = 0, typecnt = 0, charcnt = 0;
  char version = 0;
};

bool ReadHeader(Reader& r, Header& h) {
  std::string_view magic = r.Take(4);
  if (magic != "TZif") return false;
  std::string_view version = r.Take(1);
  if (version.empty()) return false;
  h.version = version[0];
  if (!r.Skip(15)) return false;
  return r.Int(4, h.isutcnt) && r.Int(4, h.isstdcnt) && r.Int(4, h.leapcnt) &&
         r.Int(4, h.timecnt) && r.Int(4, h.typecnt) && r.Int(4, h.charcnt) && h.isutcnt >= 0 &&
         h.isstdcnt >= 0 && h.leapcnt >= 0 && h.timecnt >= 0 && h.typecnt > 0 && h.charcnt >= 0;
}

size_t DataSize(const Header& h, size_t timeWidth) {
  return static_cast<size_t>(h.timecnt) * (timeWidth + 1) + static_cast<size_t>(h.typecnt) * 6 +
         static_cast<size_t>(h.charcnt) + static_cast<size_t>(h.leapcnt) * (timeWidth + 4) +
         static_cast<size_t>(h.isstdcnt) + static_cast<size_t>(h.isutcnt);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::optional<Zone> Zone::Parse(std::string_view tzif) {
  Reader r(tzif);
  Header h;
  if (!ReadHeader(r, h)) return std::nullopt;
  size_t timeWidth = 4;
  if (h.version >= '2') {
    // Skip the 32-bit block; the second header and 64-bit data follow.
    if (!r.Skip(DataSize(h, 4)) || !ReadHeader(r, h)) return std::nullopt;
    timeWidth = 8;
  }
  Zone z;
  z.local_ = false;
  z.transitions_.resize(static_cast<size_t>(h.timecnt));
  for (auto& t : z.transitions_) {
    if (!r.Int(timeWidth, t)) return std::nullopt;
  }
  z.transitionTypes_.resize(static_cast<size_t>(h.timecnt));
  for (auto& t : z.transitionTypes_) {
    int64_t v = 0;
    if (!r.Int(1, v) || v >= h.typecnt) return std::nullopt;
    t = static_cast<uint8_t>(v);
  }
  std::vector<std::pair<int64_t, int64_t>> infos;  // offset, abbreviation index
  for (int64_t i = 0; i < h.typecnt; ++i) {
    int64_t off = 0, dst = 0, idx = 0;
    if (!r.Int(4, off) || !r.Int(1, dst) || !r.Int(1, idx)) return std::nullopt;
    infos.emplace_back(off, idx);
  }
  std::string_view chars = r.Take(static_cast<size_t>(h.charcnt));
  if (chars.size() != static_cast<size_t>(h.charcnt)) return std::nullopt;
  for (const auto& [off, idx] : infos) {
    Offset o;
    o.seconds = static_cast<int32_t>(off);
    if (idx < h.charcnt) {
      std::string_view rest = chars.substr(static_cast<size_t>(idx));
      o.abbrev = std::string(rest.substr(0, rest.find('\0')));
    }
    z.types_.push_back(std::move(o));
  }
  return z;
}

Zone Zone::Local() { return Zone(); }

Zone Zone::Load(std::string_view name) {
  const char* dir = std::getenv("TZDIR");
  std::string base = dir != nullptr && *dir != '\0' ? dir : "/usr/share/zoneinfo";
  std::string data = ReadFile(base + "/" + std::string(name));
  if (auto z = Parse(data)) return std::move(*z);
  return Local();
}

Zone::Offset Zone::At(int64_t unixSeconds) const {
  if (local_) {
    time_t t = static_cast<time_t>(unixSeconds);
    struct tm tm {};
    localtime_r(&t, &tm);
    return Offset{static_cast<int32_t>(tm.tm_gmtoff), tm.tm_zone != nullptr ? tm.tm_zone : ""};
  }
  // Before the first transition (or without any) the first type applies;
  // after the last one its type stays.
  size_t type = 0;
  for (size_t i = 0; i < transitions_.size() && transitions_[i] <= unixSeconds; ++i) {
    type = transitionTypes_[i];
  }
  return types_[type];
}

std::string TimeText(std::chrono::system_clock::time_point t, const Zone& zone) {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  int64_t secs = ns / 1000000000;
  int64_t frac = ns % 1000000000;
  if (frac < 0) {
    frac += 1000000000;
    --secs;
  }
  const Zone::Offset off = zone.At(secs);
  const time_t shifted = static_cast<time_t>(secs + off.seconds);
  struct tm tm {};
  gmtime_r(&shifted, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out = buf;
  if (frac != 0) {
    std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(frac));
    std::string f = buf;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  const int32_t absOff = off.seconds < 0 ? -off.seconds : off.seconds;
  std::snprintf(buf, sizeof buf, " %c%02d%02d ", off.seconds < 0 ? '-' : '+', absOff / 3600,
                (absOff / 60) % 60);
  out += buf;
  out += off.abbrev;
  return out;
}

void AppendAccessLine(std::string& out, int status, std::chrono::nanoseconds latency,
                      std::string_view ip, std::string_view method, std::string_view path) {
  char digits[16];
  const std::string took = zel::format_detail::DurationText(latency.count());
  // Padded to 7 characters (the micro sign is one character of two bytes).
  size_t chars = 0;
  for (char ch : took) chars += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  out.reserve(out.size() + took.size() + ip.size() + method.size() + path.size() + 24);
  out += ' ';
  out.append(digits, std::to_chars(digits, digits + sizeof digits, status).ptr);
  out += ' ';
  if (chars < 7) out.append(7 - chars, ' ');
  out += took;
  out += ' ';
  out += ip;
  out += ' ';
  out += method;
  out += ' ';
  out += path;
  out += '\n';
}

std::string AccessLine(std::string_view time, int status, std::chrono::nanoseconds latency,
                       std::string_view ip, std::string_view method, std::string_view path) {
  std::string line(time);
  AppendAccessLine(line, status, latency, ip, method, path);
  return line;
}

namespace {
// Generations of time texts, never given twice in the process (a thread's
// copy cannot be taken for another log's text).
std::atomic<uint64_t> timeGenerations{0};
}  // namespace

zel::Result<std::unique_ptr<AccessLog>> AccessLog::Open(const std::string& path, Zone zone,
                                                        int64_t maxSize, int64_t maxBackups) {
  auto file = zel::OpenLineFile(path, maxSize, maxBackups);
  if (!file.ok()) return file.error();
  std::unique_ptr<AccessLog> log(new AccessLog(*file, std::move(zone)));
  log->file_->Write(zel::LogLevel::Info, "\nRequestLogger init success-----------\n");
  return log;
}

zel::Result<std::unique_ptr<AccessLog>> AccessLog::Stdout(Zone zone) {
  return std::unique_ptr<AccessLog>(new AccessLog(zel::OpenStdoutLines(), std::move(zone)));
}

AccessLog::AccessLog(zel::LoggerPtr file, Zone zone) : file_(std::move(file)), zone_(std::move(zone)) {
  time_ = TimeText(std::chrono::system_clock::now(), zone_);
  timeMadeNs_ = std::chrono::steady_clock::now().time_since_epoch().count();
  generation_ = ++timeGenerations;
}

AccessLog::~AccessLog() { file_->Flush(); }

void AccessLog::AppendTime(std::string& out) const {
  constexpr int64_t kTimeIntervalNs = 500'000'000;
  const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
  // Each thread keeps a copy of the shared text with its generation, so the
  // common case takes no lock shared by the I/O threads.
  thread_local struct {
    const AccessLog* log = nullptr;
    uint64_t generation = 0;
    std::string text;
  } mine;
  if (now - timeMadeNs_.load(std::memory_order_acquire) >= kTimeIntervalNs ||
      mine.log != this || mine.generation != generation_.load(std::memory_order_acquire)) {
    std::lock_guard lock(mu_);
    if (now - timeMadeNs_.load(std::memory_order_relaxed) >= kTimeIntervalNs) {
      time_ = TimeText(std::chrono::system_clock::now(), zone_);
      timeMadeNs_.store(now, std::memory_order_release);
      generation_.store(++timeGenerations, std::memory_order_release);
    }
    mine.log = this;
    mine.generation = generation_.load(std::memory_order_relaxed);
    mine.text = time_;
  }
  out += mine.text;
}

std::string AccessLog::CurrentTime() const {
  std::string out;
  AppendTime(out);
  return out;
}

platform::web::Handler AccessLog::Handler() {
  return [this](platform::web::Ctx& c) -> zel::Error {
    const auto start = std::chrono::steady_clock::now();
    if (zel::Error err = c.Next()) {
      if (c.HandleError(err)) c.SendStatus(500);
    }
    const auto latency = std::chrono::steady_clock::now() - start;
    // The line is made in one buffer, reused by the thread for the next one.
    thread_local std::string line;
    line.clear();
    AppendTime(line);
    AppendAccessLine(line, c.ResponseStatus(), latency, c.IP(), c.Method(), c.Path());
    file_->WriteBatched(zel::LogLevel::Info, line);
    if (line.capacity() > 4096) std::string().swap(line);
    return {};
  };
}

}  // namespace platform::accesslog
