/*
 * Converts between Unix seconds, calendar fields and RFC 3339 text. Parsing checks fixed
 * positions, builds the local time with DaysFromCivil and takes off the offset to store UTC
 * seconds; formatting adds the offset back and splits the sum with CivilFromSeconds. The two
 * calendar functions are inverses and must change together. Fractions are parsed into nanos but
 * not printed.
 */
#include "base/time.h"

#include <cstdio>

#include "base/quote.h"

namespace orvane {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from 1 March, so January and February belong to the year before and a leap
  // day falls at the year's end, where it shifts no later month.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. Taking off 399 before dividing a negative year rounds the
  // era down, so yoe stays in 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01: for the latter, era 4 and doe
  // 135080 give 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
  int64_t year;
  unsigned month, day, hour, minute, second;
};

Civil CivilFromSeconds(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rem = seconds % 86400;
  // Division rounds toward zero, so times before the epoch need a step down: -1 gives rem 86399
  // and day -1, which is 1969-12-31T23:59:59.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  // Takes out the leap days before dividing by 365: the last day of an era, 146096, gives (146096
  // - 100 + 4 - 1) / 365 = 399, not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
  return Civil{y,
               m,
               d,
               static_cast<unsigned>(rem / 3600),
               static_cast<unsigned>(rem % 3600 / 60),
               static_cast<unsigned>(rem % 60)};
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

std::string Format(const Time& t, int32_t offset) {
  if (t.IsZero()) return "";
  Civil c = CivilFromSeconds(t.unix_seconds + offset);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02u", static_cast<long long>(c.year),
                        c.month, c.day, c.hour, c.minute, c.second);
  std::string out(buf, static_cast<size_t>(n));
  if (offset == 0) {
    out.push_back('Z');
  } else {
    // The sign is printed apart from the digits, because -1800 / 3600 is 0 and would lose it;
    // -19800 gives "-05:30".
    int32_t abs = offset < 0 ? -offset : offset;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset < 0 ? '-' : '+', abs / 3600, abs % 3600 / 60);
    out += buf;
  }
  return out;
}

// Reads exactly `digits` decimal digits at text[pos].
bool ReadDigits(std::string_view text, size_t pos, size_t digits, unsigned& out) {
  if (pos + digits > text.size()) return false;
  out = 0;
  for (size_t i = 0; i < digits; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

}  // namespace

Time Time::Now() { return FromSystemClock(std::chrono::system_clock::now()); }

Time Time::FromUnix(int64_t seconds, int32_t nanos, int32_t offset_seconds) {
  return Time{seconds, nanos, offset_seconds, true};
}

Time Time::FromSystemClock(std::chrono::system_clock::time_point tp) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
  int64_t seconds = ns / 1'000'000'000;
  int64_t nanos = ns % 1'000'000'000;
  // Keeps nanos in 0..999999999: half a second before the epoch becomes second -1 and nanos
  // 500000000.
  if (nanos < 0) {
    nanos += 1'000'000'000;
    --seconds;
  }
  return FromUnix(seconds, static_cast<int32_t>(nanos));
}

std::chrono::system_clock::time_point Time::ToSystemClock() const {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(unix_seconds) +
                                                                      std::chrono::nanoseconds(nanos)));
}

Time Time::UtcSeconds() const {
  // FromUnix marks its result as set, so without this test the zero time would turn into
  // 1970-01-01.
  if (!set) return Time{};
  return FromUnix(unix_seconds, 0, 0);
}

std::string FormatRFC3339UTC(const Time& t) { return Format(t, 0); }

std::string FormatRFC3339(const Time& t) { return Format(t, t.offset_seconds); }

Result<Time> ParseRFC3339(std::string_view text) {
  auto fail = [&]() {
    return Fail("parsing time " + Quote(text) + " as RFC 3339: invalid date and time", ErrorKind::Parse);
  };
  unsigned year, month, day, hour, minute, second;
  // The length test comes before text[4] and the other direct indexing; 20 is the length of the
  // shortest form, the one ending in Z.
  if (!ReadDigits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' || !ReadDigits(text, 5, 2, month) ||
      text[7] != '-' || !ReadDigits(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't') ||
      !ReadDigits(text, 11, 2, hour) || text[13] != ':' || !ReadDigits(text, 14, 2, minute) ||
      text[16] != ':' || !ReadDigits(text, 17, 2, second)) {
    return fail();
  }
  // The month is checked first because DaysInMonth uses it as an array index.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 ||
      second > 59) {
    return fail();
  }
  size_t pos = 19;
  int64_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    size_t digits = 0;
    int64_t scale = 100'000'000;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Nine digits fill nanos and later ones are read but dropped: ".5" adds 5 * 100000000.
      if (digits < 9) nanos += (text[pos] - '0') * scale;
      scale /= 10;
      ++digits;
      ++pos;
    }
    if (digits == 0) return fail();
  }
  int32_t offset = 0;
  if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    unsigned oh, om;
    if (!ReadDigits(text, pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
        !ReadDigits(text, pos + 4, 2, om) || oh > 23 || om > 59) {
      return fail();
    }
    offset = static_cast<int32_t>(oh * 3600 + om * 60);
    if (text[pos] == '-') offset = -offset;
    pos += 6;
  } else {
    return fail();
  }
  if (pos != text.size()) return fail();
  int64_t local = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  // The offset is east of UTC, so it is subtracted: 14:30:45+02:00 becomes 12:30:45 UTC.
  return Time::FromUnix(local - offset, static_cast<int32_t>(nanos), offset);
}

}  // namespace orvane
