// Pages that follow the catalogue: the dashboard, a project's page and the operations
// page ask every second whether the database has changed since they were drawn
// (static/live.js), and redraw their parts in place when it has.
#pragma once

#include <string>
#include <string_view>

#include "web/page.h"
#include "web/templates.h"

namespace orvane::web::internal {

// Where the pages ask.
inline constexpr std::string_view kLiveVersionPath = "/live/version";

// GET kLiveVersionPath: the database's current version as a decimal number, a few bytes
// that a page compares with the one it saw last. Never cached.
PageResult handleLiveVersion(const ServerContext& server, PageRequest& request);

// The database's version now, or "" when it cannot be read. A page reads it before its
// data: a change that lands in between makes the page redraw once it is shown, rather
// than go unseen.
std::string liveVersion(const ServerContext& server);

// Makes a page made by pageFrame follow the catalogue: it loads static/live.js and
// carries the version its data was read at (as the "orvane-live-version" setting).
void followCatalogue(mustache::data& page, const std::string& version);

}  // namespace orvane::web::internal
