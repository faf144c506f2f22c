// The machine's time zone, for showing instants the way the user's clock shows them.
#pragma once

#include <cstdint>

namespace orvane::platform {

// The offset from UTC, in seconds east, that the machine's local time zone (TZ, or the
// system's zone) has at the instant unix_seconds; daylight saving time included. 0 when
// the zone cannot be read.
int32_t LocalUtcOffset(int64_t unix_seconds);

}  // namespace orvane::platform
