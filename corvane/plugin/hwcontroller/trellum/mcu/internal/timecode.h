// The time-code texts of the time-code settings: "h:m:s" or "h:m:s:f".
#pragma once

#include <cstdint>
#include <string_view>

#include "zel/result.h"

namespace corvane::hwcontroller::trellum::mcu::internal {

struct TimeCode {
  int64_t Hour = 0;
  int64_t Minute = 0;
  int64_t Second = 0;
  int64_t Frame = 0;
  bool operator==(const TimeCode&) const = default;
};

// Parses hour, minute, second and, with exactly four parts, the frame. An
// empty text is 0:0:0. Accepts hour 0..24, minute and second 0..59 and any
// frame from 0; anything else fails with "time param illegal " (followed by
// the number reader's text when a part is no number).
zel::Result<TimeCode> ParseTimeCode(std::string_view text);

// Go's strconv.Atoi: an optional sign and decimal digits; errors read
// `strconv.Atoi: parsing "x": invalid syntax` / `...: value out of range`.
zel::Result<int64_t> Atoi(std::string_view text);

}  // namespace corvane::hwcontroller::trellum::mcu::internal
