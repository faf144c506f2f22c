// The date text the dashboard shows for commits and last openings.
#pragma once

#include <string>

#include "base/time.h"

namespace orvane::web::internal {

// "Noch kein Commit" for the zero time; otherwise day, month, year, hour and minute in
// the time's own offset: "05.03.2024 · 14:07".
std::string since(const Time& t);

}  // namespace orvane::web::internal
