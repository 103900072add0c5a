// Reading the times of the date-and-time commands.
#pragma once

#include <string>
#include <string_view>

#include "zel/result.h"

namespace corvane::servicehandler::trellum::system::internal {

struct ClockTime {
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool operator==(const ClockTime&) const = default;
};

// hour:minute:second: an hour of one or two digits 0-23, a minute and a
// second of two digits 0-59, then nothing but an optional fraction ("." or
// "," and digits).
zel::Result<ClockTime> ParseClockTime(std::string_view text);

struct DateAndTime {
  std::string date;  // yyyy-mm-dd
  ClockTime time;
};

// "yyyy-mm-dd hh:mm:ss" with a calendar date.
zel::Result<DateAndTime> ParseDateAndTime(std::string_view text);

// "hh:mm:ss".
std::string TwoDigits(const ClockTime& t);

}  // namespace corvane::servicehandler::trellum::system::internal
