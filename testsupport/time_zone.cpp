#include "time_zone.h"

#include <ctime>

namespace orvane::testing {

ScopedTimeZone::ScopedTimeZone(const std::string& zone) {
  tz_.emplace("TZ", zone);
  ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  tz_.reset();  // the previous TZ first, then the C library reads it again
  ::tzset();
}

}  // namespace orvane::testing
