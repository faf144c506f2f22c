#include "platform/local_time.h"

#include <ctime>

namespace orvane::platform {

int32_t LocalUtcOffset(int64_t unix_seconds) {
  const std::time_t at = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  // localtime_r reads TZ afresh through tzset and, unlike localtime, shares no buffer
  // with other threads.
  if (::localtime_r(&at, &local) == nullptr) return 0;
  return static_cast<int32_t>(local.tm_gmtoff);
}

}  // namespace orvane::platform
