// The process-wide local time zone.
#pragma once

#include <cstdint>
#include <string>

namespace corvane::servicehandler::trellum::system::internal {

// Makes the process's local time a fixed zone `name` at `offsetEast` seconds
// east of UTC, without daylight saving time. Readers of the local time see the
// old zone or the new one whole.
void SetFixedLocalZone(const std::string& name, int64_t offsetEast);

// The current local time as "yyyy-mm-dd hh:mm:ss" and the zone's name.
std::string LocalNowText();

}  // namespace corvane::servicehandler::trellum::system::internal
