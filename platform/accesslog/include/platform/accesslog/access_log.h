// The web server's access log: one line per request,
// "${time} ${status} ${latency} ${ip} ${method} ${path}\n".
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/web.h"
#include "zel/logger.h"
#include "zel/result.h"

namespace platform::accesslog {

// The zone of the access logs' time text.
inline constexpr std::string_view kLogZone = "Asia/Shanghai";

// A time zone read from the system's tz database (a TZif file), or the
// process's local time when the database lacks the zone.
class Zone {
 public:
  struct Offset {
    int32_t seconds = 0;  // east of UTC
    std::string abbrev;   // "CST"
  };

  // The zone named `name` ("Asia/Shanghai") from /usr/share/zoneinfo (or
  // $TZDIR); the local zone when it cannot be read.
  static Zone Load(std::string_view name);
  // Parses TZif bytes; empty when they are not a TZif file.
  static std::optional<Zone> Parse(std::string_view tzif);
  static Zone Local();

  bool IsLocal() const { return local_; }
  Offset At(int64_t unixSeconds) const;

 private:
  bool local_ = true;
  std::vector<int64_t> transitions_;  // ascending
  std::vector<uint8_t> transitionTypes_;
  std::vector<Offset> types_;
};

// "2024-05-06 07:08:09.5 +0800 CST": date, time, the fraction of the second
// without trailing zeros (none when zero), the zone offset and abbreviation.
std::string TimeText(std::chrono::system_clock::time_point t, const Zone& zone);

// One access-log line, with the latency padded on the left to 7 characters.
std::string AccessLine(std::string_view time, int status, std::chrono::nanoseconds latency,
                       std::string_view ip, std::string_view method, std::string_view path);
// The same line after its time text: appends " ${status} ${latency} ... ${path}\n".
void AppendAccessLine(std::string& out, int status, std::chrono::nanoseconds latency,
                      std::string_view ip, std::string_view method, std::string_view path);

// The open access-log file and the time text of its lines, made afresh when
// it is 500 ms old (by the request that finds it so: nothing runs while no
// request comes). Lines are queued and written by the runtime's log writer,
// not on the request's thread; the destructor returns once they are written.
class AccessLog {
 public:
  // Opens (creates, 0644) `path` for appending and writes an empty line and
  // "RequestLogger init success-----------". With `maxSize` above 0 the file
  // rotates at that many bytes, keeping `maxBackups` old files (zel::OpenLineFile).
  static zel::Result<std::unique_ptr<AccessLog>> Open(const std::string& path, Zone zone,
                                                      int64_t maxSize = 0, int64_t maxBackups = 0);
  // Writes the lines to standard output, through the console appenders'
  // writer (zel::OpenStdoutLines), without the init line.
  static zel::Result<std::unique_ptr<AccessLog>> Stdout(Zone zone);
  ~AccessLog();
  AccessLog(const AccessLog&) = delete;
  AccessLog& operator=(const AccessLog&) = delete;

  // The middleware that writes one line after the rest of the chain has run.
  // Errors of the chain go through the application's error handler first, so
  // the line shows the final status.
  platform::web::Handler Handler();

  std::string CurrentTime() const;

 private:
  // Appends the current time text (CurrentTime) to `out`.
  void AppendTime(std::string& out) const;
  AccessLog(zel::LoggerPtr file, Zone zone);

  zel::LoggerPtr file_;
  Zone zone_;
  mutable std::mutex mu_;
  mutable std::string time_;  // under mu_
  // When time_ was made (steady ns) and how often it has been made.
  mutable std::atomic<int64_t> timeMadeNs_{0};
  mutable std::atomic<uint64_t> generation_{1};
};

}  // namespace platform::accesslog
