#include "platform/clock/systemtime.h"

#include <unicode/ucal.h>
#include <unicode/ustring.h>
#include <unicode/uvernum.h>
#include <unistd.h>

#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <utility>

#include "platform/clock/localzone.h"
#include "platform/dynlib/dynlib.h"
#include "platform/shell/powershell.h"
#include "zel/format.h"

namespace platform::clock {
namespace {

bool Digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int Num(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// A zone name as the zone database spells them, with its file present.
bool IsKnownZone(const std::string& zone) {
  if (zone.empty() || zone.front() == '/' || zone.find("..") != std::string::npos) return false;
  for (char c : zone) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '-' ||
          c == '+')) {
      return false;
    }
  }
  std::error_code ec;
  return std::filesystem::is_regular_file("/usr/share/zoneinfo/" + zone, ec);
}

std::string RunError(const char* action, const shell::CommandResult& r) {
  std::string text = zel::Format("%s failed: %s", action, r.error.Text());
  std::string out = shell::TrimSpace(r.output);
  if (!out.empty()) text += ": " + out;
  return text;
}

class SystemTime final : public ISystemTime {
 public:
  explicit SystemTime(std::shared_ptr<shell::ICommandRunner> runner) : runner_(std::move(runner)) {}

  zel::Result<std::string> Now() override {
    const std::tm tm = LocalTime(std::time(nullptr));
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return std::string(buf);
  }

  zel::Result<std::string> TimeZone() override {
    shell::CommandResult r = runner_->Run({"timedatectl", "show", "-p", "Timezone", "--value"});
    std::string zone = shell::TrimSpace(r.output);
    if (!r.error && !zone.empty()) return zone;
    std::ifstream in("/etc/timezone");
    if (in && std::getline(in, zone) && !shell::TrimSpace(zone).empty()) {
      return shell::TrimSpace(zone);
    }
    std::error_code ec;
    std::string link = std::filesystem::read_symlink("/etc/localtime", ec).string();
    size_t at = link.find("zoneinfo/");
    if (!ec && at != std::string::npos) return link.substr(at + 9);
    return zel::Error(RunError("read time zone", r));
  }

  zel::Error SetTimeZone(const std::string& zone) override {
    if (!IsKnownZone(zone)) return zel::Errorf("unknown time zone %q", zone);
    shell::CommandResult r = runner_->Run({"timedatectl", "set-timezone", zone});
    if (r.error) return zel::Error(RunError("set time zone", r));
    return {};
  }

  zel::Error SetDateTime(const std::string& date, const std::string& time) override {
    if (!IsValidDate(date)) return zel::Errorf("invalid date %q, want yyyy-mm-dd", date);
    if (!IsValidTime(time)) return zel::Errorf("invalid time %q, want hh:mm:ss", time);
    const shell::Argv set = {"timedatectl", "set-time", date + " " + time};
    shell::CommandResult r = runner_->Run(set);
    if (r.error &&
        r.output.find("Automatic time synchronization is enabled") != std::string::npos) {
      // A time set by hand replaces network time, as it does on the console's
      // original system.
      shell::CommandResult ntp = runner_->Run({"timedatectl", "set-ntp", "false"});
      if (ntp.error) return zel::Error(RunError("switch off network time", ntp));
      r = runner_->Run(set);
    }
    if (r.error) return zel::Error(RunError("set date and time", r));
    return {};
  }

 private:
  std::shared_ptr<shell::ICommandRunner> runner_;
};

}  // namespace

bool IsValidDate(std::string_view date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
  std::string_view y = date.substr(0, 4), m = date.substr(5, 2), d = date.substr(8, 2);
  if (!Digits(y) || !Digits(m) || !Digits(d)) return false;
  const int year = Num(y), month = Num(m), day = Num(d);
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool IsValidTime(std::string_view time) {
  if (time.size() != 8 || time[2] != ':' || time[5] != ':') return false;
  std::string_view h = time.substr(0, 2), m = time.substr(3, 2), s = time.substr(6, 2);
  if (!Digits(h) || !Digits(m) || !Digits(s)) return false;
  return Num(h) <= 23 && Num(m) <= 59 && Num(s) <= 59;
}

// ICU is loaded the first time a Windows zone ID is mapped (setting the time
// zone), not with the program: its libraries would cost every start their
// loading and about 2.5 MiB of resident memory for a call that is rare.
// The functions carry ICU's version suffix (the headers' names expand to
// it), so the library of the version built against is the one loaded.
namespace {

#define PLATFORM_ICU_STRING2(x) #x
#define PLATFORM_ICU_STRING(x) PLATFORM_ICU_STRING2(x)

struct Icu {
  decltype(&::u_strFromUTF8) strFromUTF8 = nullptr;
  decltype(&::u_strToUTF8) strToUTF8 = nullptr;
  decltype(&::ucal_getTimeZoneIDForWindowsID) zoneForWindows = nullptr;
};

const Icu* LoadIcu() {
  static const Icu icu = [] {
    Icu loaded;
    // libicui18n brings libicuuc with it; its lookups find the symbols of both.
    auto lib = platform::dynlib::Open("libicui18n.so." PLATFORM_ICU_STRING(U_ICU_VERSION_MAJOR_NUM));
    if (!lib) return loaded;
    platform::dynlib::Find(lib.value(), PLATFORM_ICU_STRING(u_strFromUTF8), loaded.strFromUTF8);
    platform::dynlib::Find(lib.value(), PLATFORM_ICU_STRING(u_strToUTF8), loaded.strToUTF8);
    platform::dynlib::Find(lib.value(), PLATFORM_ICU_STRING(ucal_getTimeZoneIDForWindowsID),
                           loaded.zoneForWindows);
    return loaded;
  }();
  if (icu.strFromUTF8 == nullptr || icu.strToUTF8 == nullptr || icu.zoneForWindows == nullptr) {
    return nullptr;
  }
  return &icu;
}

}  // namespace

zel::Result<std::string> IanaZoneForWindowsId(std::string_view windowsId) {
  const Icu* icu = LoadIcu();
  if (icu == nullptr) {
    return zel::Error("time zone names: ICU library libicui18n.so." PLATFORM_ICU_STRING(
        U_ICU_VERSION_MAJOR_NUM) " not found");
  }
  UChar win[128];
  int32_t winLen = 0;
  UErrorCode status = U_ZERO_ERROR;
  icu->strFromUTF8(win, 128, &winLen, windowsId.data(), static_cast<int32_t>(windowsId.size()),
                &status);
  if (U_FAILURE(status) || windowsId.empty()) {
    return zel::Errorf("unknown Windows time zone %q", std::string(windowsId));
  }
  UChar id[128];
  int32_t idLen = icu->zoneForWindows(win, winLen, "001", id, 128, &status);
  if (U_FAILURE(status) || idLen <= 0) {
    return zel::Errorf("unknown Windows time zone %q", std::string(windowsId));
  }
  char out[256];
  int32_t outLen = 0;
  status = U_ZERO_ERROR;
  icu->strToUTF8(out, sizeof out, &outLen, id, idLen, &status);
  if (U_FAILURE(status)) return zel::Errorf("unknown Windows time zone %q", std::string(windowsId));
  return std::string(out, static_cast<size_t>(outLen));
}

std::shared_ptr<ISystemTime> NewSystemTime(std::shared_ptr<shell::ICommandRunner> runner) {
  return std::make_shared<SystemTime>(std::move(runner));
}

zel::Result<std::string> FakeSystemTime::Now() {
  std::lock_guard lock(mu_);
  return now;
}

zel::Result<std::string> FakeSystemTime::TimeZone() {
  std::lock_guard lock(mu_);
  return zone;
}

zel::Error FakeSystemTime::SetTimeZone(const std::string& newZone) {
  std::lock_guard lock(mu_);
  if (error) return error;
  zone = newZone;
  calls_.push_back("zone " + newZone);
  return {};
}

zel::Error FakeSystemTime::SetDateTime(const std::string& date, const std::string& time) {
  if (!IsValidDate(date)) return zel::Errorf("invalid date %q, want yyyy-mm-dd", date);
  if (!IsValidTime(time)) return zel::Errorf("invalid time %q, want hh:mm:ss", time);
  std::lock_guard lock(mu_);
  if (error) return error;
  now = date + " " + time;
  calls_.push_back("datetime " + date + " " + time);
  return {};
}

std::vector<std::string> FakeSystemTime::Calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

}  // namespace platform::clock
