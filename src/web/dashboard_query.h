// What the dashboard is asked to show: one struct read from the query string and
// written back into links, so that a filter added here reaches the page, the view and
// the pager links at once.
#pragma once

#include <cstdint>
#include <string>

#include "http/url.h"
#include "project/model.h"
#include "web/templates.h"

namespace orvane::web::internal {

// What the filters and counters look at of one project: derived from its record once,
// when the catalogue changes, so that a request compares prepared values only.
struct projectFacts {
  std::string search_text;   // searchText: lower-cased
  std::string lower_state;   // State lower-cased
  bool archived = false;     // State is exactly "archived"
  bool favorite = false;     // Favorite
  bool repo = false;         // Git.IsRepo
  bool dirty = false;        // Git.Dirty
  bool uncommitted = false;  // a git repository with uncommitted changes

  static projectFacts of(const project::Project& p);
};

struct dashboardQuery {
  std::string Search;          // "q", trimmed
  std::string State;           // "state", trimmed: "" hides archived, "all" shows all
  bool FavoritesOnly = false;  // "favorites" is exactly "1"
  bool DirtyOnly = false;      // "dirty" is exactly "1": repositories with uncommitted changes
  bool WarningsOnly = false;   // "warnings" is exactly "1": projects with a dashboard warning
  std::string Sort;            // "sort", trimmed
  std::string View = "cards";  // "view": "list" when exactly "list" (after trimming), else "cards"
  int64_t Page = 1;            // "page" (parsePageNumber)
  int64_t SnapshotID = 0;      // "snapshot": a positive number narrows the list to that snapshot

  // Reads the query's values; anything unexpected falls back to the default.
  static dashboardQuery parse(const http::Values& query);

  // The pager link to `page` with every filter but the snapshot:
  // "?page=N&q=..&state=..&sort=..&view=..[&favorites=1][&dirty=1][&warnings=1]".
  std::string link(int64_t page) const;

  // True when the project passes every filter of the query (the snapshot excepted,
  // which narrows by membership): the search text, the state (archived ones only when
  // asked for), favourites and uncommitted changes. WarningsOnly is left to the caller,
  // which examines each project's folder for its warnings once anyway.
  bool matches(const project::Project& p) const;
  // The same for the project these facts were derived from.
  bool matches(const projectFacts& facts) const;

  // The filter's values for the page's controls, as the template's "filter" section:
  // favorites_only, dirty_only, warnings_only.
  mustache::data templateData() const;

 private:
  std::string search_needle_;  // Search lower-cased, computed once
  std::string state_needle_;   // State lower-cased, computed once
};

// The page number a "page" value asks for: decimal, not trimmed; anything that does
// not parse, and anything below 1, is page 1.
int64_t parsePageNumber(std::string_view value);

}  // namespace orvane::web::internal
