/*
 * Turns a point in time into the date texts of the pages. The public functions answer the zero
 * time first, then let localFieldsOf shift and split the instant, and differ only in field order
 * and separators.
 */
#include "web/since.h"

#include <chrono>

#include <fmt/format.h>

#include "platform/local_time.h"

namespace orvane::web::internal {

namespace {

struct localFields {
  int year;
  unsigned month, day;
  long hour, minute;
};

localFields localFieldsOf(const Time& t) {
  using namespace std::chrono;
  sys_seconds local{seconds(t.unix_seconds + platform::LocalUtcOffset(t.unix_seconds))};
  // floor rounds towards the past, which keeps the clock part non-negative before 1970: local
  // second -1 becomes day -1 at 23:59, where truncation would give day 0 and a negative remainder.
  auto day_point = floor<days>(local);
  year_month_day date{day_point};
  hh_mm_ss clock{local - day_point};
  return {static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
          static_cast<unsigned>(date.day()), static_cast<long>(clock.hours().count()),
          static_cast<long>(clock.minutes().count())};
}

}  // namespace

std::string since(const Time& t) {
  if (t.IsZero()) return "Noch kein Commit";
  localFields f = localFieldsOf(t);
  return fmt::format("{:02}.{:02}.{:04} \u00b7 {:02}:{:02}", f.day, f.month, f.year, f.hour, f.minute);
}

std::string localDateTime(const Time& t) {
  if (t.IsZero()) return "";
  localFields f = localFieldsOf(t);
  return fmt::format("{:02}.{:02}.{:04} {:02}:{:02}", f.day, f.month, f.year, f.hour, f.minute);
}

std::string localIsoMinute(const Time& t) {
  if (t.IsZero()) return "";
  localFields f = localFieldsOf(t);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", f.year, f.month, f.day, f.hour, f.minute);
}

}  // namespace orvane::web::internal
