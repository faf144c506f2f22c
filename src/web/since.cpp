#include "web/since.h"

#include <chrono>

#include <fmt/format.h>

namespace orvane::web::internal {

std::string since(const Time& t) {
  if (t.IsZero()) return "Noch kein Commit";
  using namespace std::chrono;
  sys_seconds local{seconds(t.unix_seconds + t.offset_seconds)};
  auto day_point = floor<days>(local);
  year_month_day date{day_point};
  hh_mm_ss clock{local - day_point};
  return fmt::format("{:02}.{:02}.{:04} \u00b7 {:02}:{:02}", static_cast<unsigned>(date.day()),
                     static_cast<unsigned>(date.month()), static_cast<int>(date.year()), clock.hours().count(),
                     clock.minutes().count());
}

}  // namespace orvane::web::internal
