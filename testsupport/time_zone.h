// Runs part of a test in a chosen local time zone.
#pragma once

#include <optional>
#include <string>

#include "fake_program.h"

namespace orvane::testing {

// Sets TZ (a POSIX zone string such as "CET-1CEST,M3.5.0,M10.5.0/3", which needs no
// zone files) and makes the C library read it; the previous zone comes back when the
// object goes out of scope. Not thread-safe, like ScopedEnv.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& zone);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<ScopedEnv> tz_;
};

}  // namespace orvane::testing
