// The machine's date, time and time zone: read and set.
//
//   auto st = platform::clock::NewSystemTime();   // timedatectl through the runner
//   zel::Result<std::string> now = st->Now();     // "2024-05-01 13:05:00" (local)
//   st->SetTimeZone("Asia/Shanghai");
//   st->SetDateTime("2024-05-01", "13:05:00");
//
// Zone names are IANA names; IanaZoneForWindowsId maps a Windows zone ID
// ("China Standard Time") to one. Tests use FakeSystemTime, or NewSystemTime
// with a shell::RecordingRunner.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/shell.h"
#include "zel/result.h"

namespace platform::clock {

// "yyyy-mm-dd" with a real calendar date; "hh:mm:ss" 00:00:00..23:59:59.
bool IsValidDate(std::string_view date);
bool IsValidTime(std::string_view time);

// The IANA zone of a Windows zone ID (CLDR's mapping for the world region),
// or an error "unknown Windows time zone \"<id>\"".
zel::Result<std::string> IanaZoneForWindowsId(std::string_view windowsId);

class ISystemTime {
 public:
  virtual ~ISystemTime() = default;
  // The local date and time, "yyyy-mm-dd hh:mm:ss" (24-hour).
  virtual zel::Result<std::string> Now() = 0;
  // The system's time zone (IANA name).
  virtual zel::Result<std::string> TimeZone() = 0;
  // Sets the system's time zone; `zone` must be a known IANA zone.
  virtual zel::Error SetTimeZone(const std::string& zone) = 0;
  // Sets the local date ("yyyy-mm-dd") and time ("hh:mm:ss"); both are
  // checked first (IsValidDate, IsValidTime) and nothing runs when they fail.
  virtual zel::Error SetDateTime(const std::string& date, const std::string& time) = 0;
};

// Real system: Now in the process's local zone (LocalTime); TimeZone from
// "timedatectl show -p Timezone --value" (falling back to /etc/timezone and
// the /etc/localtime link); SetTimeZone "timedatectl set-timezone <zone>";
// SetDateTime "timedatectl set-time '<date> <time>'" (one argument). A
// failed command gives "<action> failed: <run error>: <output>".
std::shared_ptr<ISystemTime> NewSystemTime(
    std::shared_ptr<shell::ICommandRunner> runner = shell::DefaultRunner());

// A test double keeping the values it is given; `error` set fails every
// setter. SetDateTime validates like the real one.
class FakeSystemTime final : public ISystemTime {
 public:
  std::string now = "2024-01-01 00:00:00";
  std::string zone = "UTC";
  zel::Error error;

  zel::Result<std::string> Now() override;
  zel::Result<std::string> TimeZone() override;
  zel::Error SetTimeZone(const std::string& zone) override;
  zel::Error SetDateTime(const std::string& date, const std::string& time) override;

  // "zone <z>" and "datetime <d> <t>" for every successful setter call.
  std::vector<std::string> Calls() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
};

}  // namespace platform::clock
