// Points in time and their RFC 3339 text.
//
// A Time is an instant (seconds and nanoseconds since the Unix epoch) plus the UTC
// offset it was written with, so a commit's time can be printed with its own offset.
// The default-constructed Time is the zero time ("never"), distinct from any instant.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace orvane {

struct Time {
  int64_t unix_seconds = 0;
  int32_t nanos = 0;
  int32_t offset_seconds = 0;  // east of UTC
  bool set = false;

  bool IsZero() const { return !set; }
  static Time Now();
  static Time FromUnix(int64_t seconds, int32_t nanos = 0, int32_t offset_seconds = 0);
  static Time FromSystemClock(std::chrono::system_clock::time_point tp);
  std::chrono::system_clock::time_point ToSystemClock() const;

  // The same instant written in UTC, cut to whole seconds (how the store keeps times).
  Time UtcSeconds() const;

  // Instants compare equal regardless of the offset they are written with; the zero
  // time is before every instant.
  friend bool operator==(const Time& a, const Time& b) {
    return a.set == b.set && (!a.set || (a.unix_seconds == b.unix_seconds && a.nanos == b.nanos));
  }
  friend bool operator<(const Time& a, const Time& b) {
    if (a.set != b.set) return !a.set;
    if (a.unix_seconds != b.unix_seconds) return a.unix_seconds < b.unix_seconds;
    return a.nanos < b.nanos;
  }
  friend bool operator>(const Time& a, const Time& b) { return b < a; }
};

// "2006-01-02T15:04:05Z": UTC, whole seconds. The zero time gives "".
std::string FormatRFC3339UTC(const Time& t);

// RFC 3339 with whole seconds in the time's own offset: "Z" for offset zero, else
// "+hh:mm" / "-hh:mm". The zero time gives "".
std::string FormatRFC3339(const Time& t);

// Parses "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±hh:mm)". The result keeps the offset.
[[nodiscard]] Result<Time> ParseRFC3339(std::string_view text);

}  // namespace orvane
