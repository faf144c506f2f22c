/*
 * Turns the dashboard's query string into a dashboardQuery, tests projects against it and writes
 * it back into links. parse keeps the trimmed text for links and comparisons with keywords, and
 * lower-cased needles beside it for matching. projectFacts::of prepares the same lower-cased form
 * of a project, so matches only compares ready values. A query whose Search or State is set by
 * hand has stale needles and does not filter correctly.
 */
#include "web/dashboard_query.h"

#include "base/strings.h"
#include "base/utf8.h"
#include "web/dashboard.h"

namespace orvane::web::internal {

dashboardQuery dashboardQuery::parse(const http::Values& query) {
  dashboardQuery q;
  q.Search = std::string(TrimSpace(query.Get("q")));
  q.search_needle_ = utf8::Lower(q.Search);
  q.State = std::string(TrimSpace(query.Get("state")));
  q.state_needle_ = utf8::Lower(q.State);
  q.FavoritesOnly = query.Get("favorites") == "1";
  q.DirtyOnly = query.Get("dirty") == "1";
  q.WarningsOnly = query.Get("warnings") == "1";
  q.Sort = std::string(TrimSpace(query.Get("sort")));
  q.View = TrimSpace(query.Get("view")) == "list" ? "list" : "cards";
  q.Page = parsePageNumber(query.Get("page"));
  long long snapshot = 0;
  // Zero, negative or unparsable values leave SnapshotID at 0, which stands for no snapshot.
  if (ParseInt(query.Get("snapshot"), snapshot) && snapshot >= 1) q.SnapshotID = snapshot;
  return q;
}

// The five text keys are written even when empty, the switches only when set. Values are escaped
// again: the search "p &" becomes "q=p%20%26".
std::string dashboardQuery::link(int64_t page) const {
  std::string link = "?page=" + std::to_string(page) + "&q=" + http::QueryComponentEscape(Search) +
                     "&state=" + http::QueryComponentEscape(State) +
                     "&sort=" + http::QueryComponentEscape(Sort) +
                     "&view=" + http::QueryComponentEscape(View);
  if (FavoritesOnly) link += "&favorites=1";
  if (DirtyOnly) link += "&dirty=1";
  if (WarningsOnly) link += "&warnings=1";
  return link;
}

projectFacts projectFacts::of(const project::Project& p) {
  return projectFacts{
      .search_text = searchText(p),
      .lower_state = utf8::Lower(p.State),
      .archived = p.State == project::kStateArchived,
      .favorite = p.Favorite,
      .repo = p.Git.IsRepo,
      .dirty = p.Git.Dirty,
      .uncommitted = p.Git.IsRepo && p.Git.Dirty,
  };
}

bool dashboardQuery::matches(const project::Project& p) const { return matches(projectFacts::of(p)); }

bool dashboardQuery::matches(const projectFacts& facts) const {
  if (!search_needle_.empty() && !Contains(facts.search_text, search_needle_)) return false;
  if (State.empty() && facts.archived) return false;
  // "all" is compared with the text as typed, the state with the lower-cased needle: "ARCHIVED"
  // finds archived projects, while "All" looks for a state named "all".
  if (!State.empty() && State != "all" && facts.lower_state != state_needle_) return false;
  if (FavoritesOnly && !facts.favorite) return false;
  if (DirtyOnly && !facts.uncommitted) return false;
  return true;
}

mustache::data dashboardQuery::templateData() const {
  mustache::data data;
  data.set("favorites_only", FavoritesOnly);
  data.set("dirty_only", DirtyOnly);
  data.set("warnings_only", WarningsOnly);
  return data;
}

int64_t parsePageNumber(std::string_view value) {
  long long page = 0;
  // A failed parse is set to 0, which the next line raises to 1.
  if (!ParseInt(value, page)) page = 0;
  return page < 1 ? 1 : page;
}

}  // namespace orvane::web::internal
