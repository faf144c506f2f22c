// How the pages write points in time: always in the machine's local time zone, so a
// commit made at 10:00 -05:00 reads 16:00 for a user in Berlin on every page, whether
// the time came from the store (kept in UTC) or straight from git (in its own offset).
#pragma once

#include <string>

#include "base/time.h"

namespace orvane::web::internal {

// "Noch kein Commit" for the zero time; otherwise day, month, year, hour and minute in
// local time: "05.03.2024 · 14:07".
std::string since(const Time& t);

// "05.03.2024 14:07" in local time; "" for the zero time.
std::string localDateTime(const Time& t);

// "2024-03-05 14:07" in local time; "" for the zero time.
std::string localIsoMinute(const Time& t);

}  // namespace orvane::web::internal
