#include "platform/local_time.h"

#include <time.h>

namespace orvane::platform {

int32_t LocalUtcOffset(int64_t unix_seconds) {
  const __time64_t at = static_cast<__time64_t>(unix_seconds);
  struct tm local {};
  // _localtime64_s applies the zone (TZ, or the system's) with its daylight saving rule
  // for that instant; the offset is the local clock's reading less UTC.
  if (_localtime64_s(&local, &at) != 0) return 0;
  const __time64_t as_if_utc = _mkgmtime64(&local);
  if (as_if_utc == -1) return 0;
  return static_cast<int32_t>(as_if_utc - at);
}

}  // namespace orvane::platform
