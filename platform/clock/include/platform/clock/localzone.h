// The process's own local time zone, switched at run time without touching
// the environment (writing TZ races every thread that reads the environment).
//
//   platform::clock::SetFixedLocalZone("CST", 8 * 3600);   // 8 hours east of UTC
//   std::tm tm = platform::clock::LocalTime(std::time(nullptr));
//   // tm.tm_zone is "CST", tm.tm_gmtoff 28800
//
// Until a zone is set, local time is the system's (the C library's).
// Switching is one atomic exchange: a reader sees the old zone or the new one
// whole.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace platform::clock {

// Makes the process's local time a fixed zone `name` at `offsetEast` seconds
// east of UTC, without daylight saving time.
void SetFixedLocalZone(const std::string& name, int64_t offsetEast);

// Back to the system's zone.
void ResetLocalZone();

// `t` broken down in the process's local zone. tm_zone stays valid for the
// life of the process.
std::tm LocalTime(std::time_t t);

// The current local time as "yyyy-mm-dd hh:mm:ss" and the zone's name.
std::string LocalNowText();

}  // namespace platform::clock
