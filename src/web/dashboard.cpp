// The dashboard page: handleDashboard and the view model its templates render.
#include "web/dashboard.h"

#include <algorithm>
#include <cctype>
#include <span>

#include "base/strings.h"
#include "web/response.h"
#include "web/server.h"
#include "web/since.h"
#include "web/url.h"

namespace orvane::web {

namespace {

constexpr std::string_view kAccentColor = "#38bdf8";

struct Option {
  std::string_view value;
  std::string_view label;
};

constexpr Option kStateOptions[] = {
    {"", "Ohne archivierte"}, {"all", "Alle Status"}, {"active", "Active"},
    {"paused", "Paused"},     {"archived", "Archived"}, {"experimental", "Experimental"},
};

constexpr Option kSortOptions[] = {
    {"", "Name"}, {"commit", "Letzter Commit"}, {"opened", "Zuletzt geöffnet"}, {"state", "Status"},
};

constexpr Option kViewOptions[] = {{"cards", "Karten"}, {"list", "Liste"}};

// A colour that may stand in a style attribute and a colour picker: "#" and six
// hexadecimal digits; anything else is drawn in the accent colour.
std::string SafeColor(std::string_view color) {
  bool ok = color.size() == 7 && color[0] == '#' &&
            std::all_of(color.begin() + 1, color.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  return ok ? std::string(color) : std::string(kAccentColor);
}

mustache::data OptionList(std::span<const Option> options, std::string_view selected) {
  mustache::data list = mustache::data::type::list;
  for (const auto& option : options) {
    mustache::data item;
    item.set("value", std::string(option.value));
    item.set("label", std::string(option.label));
    item.set("selected", option.value == selected);
    list.push_back(item);
  }
  return list;
}

std::string BranchBadge(const project::GitInfo& git) {
  std::string text = git.Branch;
  if (git.Dirty) text += " · dirty";
  if (git.Ahead > 0) text += " · ↑" + std::to_string(git.Ahead);
  if (git.Behind > 0) text += " · ↓" + std::to_string(git.Behind);
  return text;
}

mustache::data CardData(const dashboardProject& p) {
  mustache::data card;
  card.set("id", p.ID);
  card.set("name", p.Name);
  card.set("root_name", p.RootName);
  card.set("primary_type", p.PrimaryType);
  card.set("path", p.Path);
  card.set("description", p.Description);
  card.set("has_description", !p.Description.empty());
  card.set("health", p.Health());
  card.set("health_label", p.HealthLabel());
  card.set("state", p.State);
  card.set("is_repo", p.Git.IsRepo);
  card.set("branch_badge", BranchBadge(p.Git));
  mustache::data labels = mustache::data::type::list;
  for (const auto& label : p.Labels) labels.push_back(mustache::data(label));
  card.set("labels", labels);
  card.set("opened", !p.LastOpenedAt.IsZero());
  card.set("opened_since", p.LastOpenedAt.IsZero() ? std::string() : since(p.LastOpenedAt));
  card.set("favorite", p.Favorite);
  card.set("favorite_value", p.Favorite ? "0" : "1");
  card.set("has_commit", !p.Git.LastCommitSubject.empty());
  card.set("commit_subject", p.Git.LastCommitSubject);
  card.set("commit_since", since(p.Git.LastCommitAt));
  mustache::data options = mustache::data::type::list;
  for (const auto& c : p.CollectionOptions) {
    mustache::data option;
    option.set("id", std::to_string(c.ID));
    option.set("name", c.Name);
    option.set("selected", c.ID == p.CollectionID);
    options.push_back(option);
  }
  card.set("collection_options", options);
  card.set("unassigned", p.CollectionID == 0);
  return card;
}

// The cards of a panel, each rendered from "project-card" and joined.
Result<std::string> RenderCards(const Templates& templates, const std::vector<dashboardProject>& projects) {
  std::string html;
  for (const auto& p : projects) html += TRY(templates.Render("project-card", CardData(p)));
  return html;
}

std::string PagerLink(const dashboardView& view, int64_t page) {
  std::string link = "?page=" + std::to_string(page) + "&q=" + QueryComponentEscape(view.Query) +
                     "&state=" + QueryComponentEscape(view.StateFilter) + "&sort=" + QueryComponentEscape(view.Sort) +
                     "&view=" + QueryComponentEscape(view.View);
  if (view.FavoritesOnly) link += "&favorites=1";
  return link;
}

Result<mustache::data> PageData(const Templates& templates, const dashboardView& view) {
  mustache::data page;
  page.set("flash", !view.Flash.Text.empty());
  page.set("flash_kind", view.Flash.Kind);
  page.set("flash_text", view.Flash.Text);
  page.set("snapshot", !view.SnapshotName.empty());
  page.set("snapshot_name", view.SnapshotName);
  page.set("total_projects", std::to_string(view.TotalProjects));
  page.set("repo_count", std::to_string(view.RepoCount));
  page.set("dirty_count", std::to_string(view.DirtyCount));
  page.set("warning_count", std::to_string(view.WarningCount));
  mustache::data warnings = mustache::data::type::list;
  for (const auto& w : view.Warnings) {
    mustache::data item;
    item.set("project_id", w.ProjectID);
    item.set("project_name", w.ProjectName);
    item.set("message", w.Message);
    item.set("level", w.Level);
    warnings.push_back(item);
  }
  page.set("has_warnings", !view.Warnings.empty());
  page.set("warnings", warnings);
  page.set("query", view.Query);
  page.set("state_options", OptionList(kStateOptions, view.StateFilter));
  page.set("sort_options", OptionList(kSortOptions, view.Sort));
  page.set("view_options", OptionList(kViewOptions, view.View));
  page.set("favorites_only", view.FavoritesOnly);
  page.set("list_view", view.View == "list");
  mustache::data collections = mustache::data::type::list;
  for (const auto& c : view.Collections) {
    mustache::data item;
    item.set("id", std::to_string(c.ID));
    item.set("name", c.Name);
    item.set("color", SafeColor(c.Color));
    item.set("count", std::to_string(c.Projects.size()));
    item.set("empty", c.Projects.empty());
    item.set("cards", TRY(RenderCards(templates, c.Projects)));
    collections.push_back(item);
  }
  page.set("collections", collections);
  page.set("unassigned_count", std::to_string(view.Unassigned.size()));
  page.set("unassigned_empty", view.Unassigned.empty());
  page.set("unassigned_cards", TRY(RenderCards(templates, view.Unassigned)));
  page.set("has_prev", view.HasPrev);
  page.set("has_next", view.HasNext);
  page.set("page", std::to_string(view.Page));
  page.set("prev_link", PagerLink(view, view.PrevPage));
  page.set("next_link", PagerLink(view, view.NextPage));
  return page;
}

}  // namespace

void Server::handleDashboard(Request& request, httplib::Response& res) const {
  if (request.RoutePath() != "/") return WriteNotFound(res);
  renderDashboard(request, res);
}

void Server::handleProjects(Request& request, httplib::Response& res) const {
  if (request.RoutePath() != "/projects") return WriteNotFound(res);
  renderDashboard(request, res);
}

void Server::renderDashboard(Request& request, httplib::Response& res) const {
  const Values& query = request.Query();
  const Context& ctx = request.Ctx();
  auto listed = projects_.List(ctx);
  if (!listed) return WriteText(res, 500, listed.error().Message());
  std::vector<project::Project> projects = std::move(*listed);

  std::string snapshot_name;
  long long snapshot_id = 0;
  if (ParseInt(query.Get("snapshot"), snapshot_id) && snapshot_id >= 1) {
    auto snapshot = store_.GetSnapshot(ctx, snapshot_id);
    if (snapshot && snapshot->has_value()) {
      const auto& members = (*snapshot)->ProjectIDs;
      std::erase_if(projects, [&](const project::Project& p) {
        return std::find(members.begin(), members.end(), p.ID) == members.end();
      });
      snapshot_name = (*snapshot)->Name;
    }
  }

  std::string search(TrimSpace(query.Get("q")));
  std::string state(TrimSpace(query.Get("state")));
  bool favorites_only = query.Get("favorites") == "1";
  std::string sort(TrimSpace(query.Get("sort")));
  std::string view_mode = TrimSpace(query.Get("view")) == "list" ? "list" : "cards";
  int64_t page = parsePageNumber(query.Get("page"));

  if (!search.empty()) projects = filterProjects(std::move(projects), search);
  if (state.empty()) {
    projects = filterWithoutArchived(std::move(projects));
  } else if (state != "all") {
    projects = filterByState(std::move(projects), state);
  }
  if (favorites_only) projects = filterFavorites(std::move(projects));
  sortProjects(projects, sort);

  int64_t repo_count = 0, dirty_count = 0, warning_count = 0;
  std::vector<dashboardWarning> warnings;
  for (const auto& p : projects) {
    if (p.Git.IsRepo) ++repo_count;
    if (p.Git.Dirty) ++dirty_count;
    auto own = dashboardWarnings(p);
    if (!own.empty()) ++warning_count;
    warnings.insert(warnings.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
  }
  std::stable_sort(warnings.begin(), warnings.end(), [](const dashboardWarning& a, const dashboardWarning& b) {
    if (a.Priority != b.Priority) return a.Priority < b.Priority;
    return a.ProjectName < b.ProjectName;
  });
  if (warnings.size() > kDashboardMaxWarnings) warnings.resize(kDashboardMaxWarnings);

  // Positions as 64-bit values so that an absurd page number cannot overflow.
  int64_t total = static_cast<int64_t>(projects.size());
  int64_t first = page > total / kDashboardPageSize + 1 ? total : (page - 1) * kDashboardPageSize;
  int64_t last = std::min(first + kDashboardPageSize, total);
  std::vector<project::Project> page_projects(std::make_move_iterator(projects.begin() + first),
                                              std::make_move_iterator(projects.begin() + last));

  auto collections = store_.ListCollections(ctx);
  if (!collections) return WriteText(res, 500, collections.error().Message());

  dashboardView view = buildDashboardView(page_projects, *collections);
  view.Flash = readFlash(request);
  view.Query = search;
  view.StateFilter = state;
  view.FavoritesOnly = favorites_only;
  view.Sort = sort;
  view.View = view_mode;
  view.Page = page;
  view.PrevPage = page - 1;
  // The last possible page number has no successor; the number wraps instead of
  // overflowing (no link to it is shown, since no project follows that page).
  view.NextPage = static_cast<int64_t>(static_cast<uint64_t>(page) + 1);
  view.HasPrev = page > 1;
  view.HasNext = last < total && first < total;
  view.TotalProjects = total;
  view.RepoCount = repo_count;
  view.DirtyCount = dirty_count;
  view.WarningCount = warning_count;
  view.SnapshotName = snapshot_name;
  view.Warnings = std::move(warnings);

  auto data = PageData(templates_, view);
  if (!data) return WriteText(res, 500, data.error().Message());
  auto html = templates_.Render("dashboard", *data);
  if (!html) return WriteText(res, 500, html.error().Message());
  WriteHTML(res, std::move(*html));
}

}  // namespace orvane::web
