// The dashboard page: handleDashboard and the view model its templates render.
#include "web/dashboard.h"

#include <algorithm>
#include <cctype>
#include <span>

#include "base/strings.h"
#include "base/utf8.h"
#include "http/url.h"
#include "platform/fs.h"
#include "storage/catalogue.h"
#include "web/assets.h"
#include "web/dashboard_address.h"
#include "web/dashboard_catalogue.h"
#include "web/flash.h"
#include "web/layout.h"
#include "web/live.h"
#include "web/scan_progress.h"
#include "web/server_context.h"
#include "web/since.h"

namespace orvane::web::internal {

namespace {

constexpr std::string_view kAccentColor = "#38bdf8";

struct Option {
  std::string_view value;
  std::string_view label;
};

constexpr Option kStateOptions[] = {
    {"", "Ohne archivierte"}, {"all", "Alle Status"},   {"active", "Active"},
    {"paused", "Paused"},     {"archived", "Archived"}, {"experimental", "Experimental"},
};

constexpr Option kSortOptions[] = {
    {"", "Name"},
    {"commit", "Letzter Commit"},
    {"opened", "Zuletzt geöffnet"},
    {"state", "Status"},
};

constexpr Option kViewOptions[] = {{"cards", "Karten"}, {"list", "Liste"}};

// The list view's columns; those with a sort key (name, state, last commit) sort the
// list when their header is chosen, in the one direction that key orders in.
struct TableColumn {
  std::string_view label;
  bool sortable;
  std::string_view key;
  std::string_view direction;  // as aria-sort says it
};

constexpr TableColumn kTableColumns[] = {
    {"Name", true, "", "ascending"}, {"Typ", false, "", ""},
    {"Pfad", false, "", ""},         {"Status", true, "state", "ascending"},
    {"Git", false, "", ""},          {"Letzter Commit", true, "commit", "descending"},
    {"Aktionen", false, "", ""},
};

// Beyond this many characters a description or commit subject may fill more than the
// three lines a card shows of it; it can then take the keyboard focus, which shows it
// whole.
constexpr size_t kClampedTextLength = 120;

// A colour that may stand in a style attribute and a colour picker: "#" and six
// hexadecimal digits; anything else is drawn in the accent colour.
std::string SafeColor(std::string_view color) {
  bool ok = color.size() == 7 && color[0] == '#' && std::all_of(color.begin() + 1, color.end(), [](char c) {
              return std::isxdigit(static_cast<unsigned char>(c));
            });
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
  card.set("description_long", utf8::Length(p.Description) > kClampedTextLength);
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
  card.set("commit_long", utf8::Length(p.Git.LastCommitSubject) > kClampedTextLength);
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

// The cards of a panel, each rendered by the "project-card" partial.
mustache::data CardList(const std::vector<dashboardProject>& projects) {
  mustache::data list = mustache::data::type::list;
  for (const auto& p : projects) list.push_back(CardData(p));
  return list;
}

// The list view's column headers: for a sortable one, the link that sorts by it (the
// current filters, from the first page) and, for the column the list is sorted by now,
// its direction.
mustache::data tableColumns(const dashboardQuery& q) {
  // Any key but these sorts by name.
  const bool own_order = q.Sort == "state" || q.Sort == "commit" || q.Sort == "opened";
  const std::string_view sorted_by = own_order ? std::string_view(q.Sort) : std::string_view();
  mustache::data columns = mustache::data::type::list;
  for (const TableColumn& column : kTableColumns) {
    mustache::data item;
    item.set("label", std::string(column.label));
    item.set("sortable", column.sortable);
    const bool current = column.sortable && column.key == sorted_by;
    item.set("current", current);
    if (column.sortable) {
      dashboardQuery sorted = q;
      sorted.Sort = std::string(column.key);
      item.set("link", sorted.link(1));
      item.set("key", std::string(column.key));
      item.set("direction", std::string(column.direction));
      item.set("arrow", column.direction == "ascending" ? "↑" : "↓");
    }
    columns.push_back(item);
  }
  return columns;
}

// The counters that name a filter link to it: the current view narrowed to the
// projects with uncommitted changes, or to those with a warning.
void setCounterLinks(mustache::data& page, const dashboardQuery& q) {
  dashboardQuery dirty = q;
  dirty.DirtyOnly = true;
  page.set("dirty_link", dirty.link(1));
  page.set("dirty_current", q.DirtyOnly);
  dashboardQuery warned = q;
  warned.WarningsOnly = true;
  page.set("warnings_link", warned.link(1));
  page.set("warnings_current", q.WarningsOnly);
}

mustache::data PageData(const dashboardView& view) {
  mustache::data page = pageFrame({
      .title = "Orvane · Projekte",
      .scripts = {std::string(kStaticPath) + "/dashboard.js", std::string(kStaticPath) + "/scan-progress.js"},
      // The browser-storage keys of the saved filter and the collapsed panels.
      .settings = {{"orvane-filters-key", "orvane-filters"}, {"orvane-collapsed-key", "orvane-collapsed"}},
  });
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
  const dashboardQuery& q = view.Query;
  page.set("query", q.Search);
  page.set("state_options", OptionList(kStateOptions, q.State));
  page.set("sort_options", OptionList(kSortOptions, q.Sort));
  page.set("view_options", OptionList(kViewOptions, q.View));
  page.set("filter", q.templateData());
  page.set("list_view", q.View == "list");
  page.set("table_columns", tableColumns(q));
  setCounterLinks(page, q);
  mustache::data collections = mustache::data::type::list;
  for (const auto& c : view.Collections) {
    mustache::data item;
    item.set("id", std::to_string(c.ID));
    item.set("name", c.Name);
    item.set("color", SafeColor(c.Color));
    item.set("count", std::to_string(c.Projects.size()));
    item.set("empty", c.Projects.empty());
    item.set("cards", CardList(c.Projects));
    collections.push_back(item);
  }
  page.set("collections", collections);
  page.set("unassigned_count", std::to_string(view.Unassigned.size()));
  page.set("unassigned_empty", view.Unassigned.empty());
  mustache::data unassigned;
  unassigned.set("cards", CardList(view.Unassigned));
  page.set("unassigned", unassigned);
  page.set("has_prev", view.HasPrev);
  page.set("has_next", view.HasNext);
  page.set("page", std::to_string(q.Page));
  page.set("prev_link", q.link(view.PrevPage));
  page.set("next_link", q.link(view.NextPage));
  return page;
}

// The number of pages the filtered list fills; an empty list still has its page 1.
int64_t pageCount(int64_t total) {
  return std::max<int64_t>(1, (total + kDashboardPageSize - 1) / kDashboardPageSize);
}

// What the page says when it shows no project, and the way out it offers: the folders
// searched when nothing was found at all, a reset when the filter hides everything, the
// last page when the page number lies beyond it.
void setEmptyState(mustache::data& page, const ServerContext& server, const dashboardView& view,
                   bool catalogue_empty) {
  const bool page_empty = view.Projects.empty();
  page.set("page_empty", page_empty);
  if (!page_empty) return;
  const dashboardQuery& q = view.Query;
  const bool beyond_last = view.TotalProjects > 0;
  page.set("empty_catalogue", !beyond_last && catalogue_empty);
  page.set("empty_filter", !beyond_last && !catalogue_empty);
  page.set("empty_page", beyond_last);
  mustache::data roots = mustache::data::type::list;
  for (const config::RootConfig& root : server.cfg.Roots) {
    mustache::data item;
    item.set("name", root.Name);
    item.set("path", root.Path);
    roots.push_back(item);
  }
  page.set("roots", roots);
  page.set("has_roots", !server.cfg.Roots.empty());
  page.set("archived_hidden", q.State.empty());
  dashboardQuery all_states = q;
  all_states.State = "all";
  page.set("show_archived_link", all_states.link(1));
  page.set("last_page_link", q.link(pageCount(view.TotalProjects)));
  page.set("first_page_link", q.link(1));
}

// Notices about the state of the whole tool rather than of a project.
mustache::data noticeList(const ServerContext& server) {
  mustache::data notices = mustache::data::type::list;
  if (!server.store.Available()) {
    notices.push_back(mustache::data(std::string(
        "Keine Datenbank konfiguriert: jede Ansicht scannt neu, Änderungen werden nicht gespeichert.")));
  }
  if (server.projects.Progress().git_missing) {
    notices.push_back(mustache::data(std::string("git wurde nicht gefunden: Git-Angaben fehlen")));
  }
  return notices;
}

// The address of this view without a message, which every form of the page sends as
// "return_to" so that its action brings the user back to the same page, filter, sort
// and view.
std::string currentAddress(const PageRequest& request) {
  std::string address = request.RoutePath();
  if (!request.RawQuery().empty()) address += "?" + request.RawQuery();
  return withFlash(address, "", "");
}

// Every project and collection: the shared catalogue, or, while nothing is stored (or
// there is no store), a fresh rescan.
Result<std::shared_ptr<const storage::Catalogue>> listEverything(const ServerContext& server,
                                                                 const Context& ctx) {
  auto catalogue = TRY(server.store.SharedCatalogue(ctx));
  if (!catalogue->projects.empty()) return catalogue;
  auto fresh = std::make_shared<storage::Catalogue>();
  fresh->projects = TRY(server.projects.List(ctx));
  fresh->collections = TRY(server.store.ListCollections(ctx));
  return std::shared_ptr<const storage::Catalogue>(std::move(fresh));
}

// True when the folders of the page's projects are, as examined now, as the look at
// every folder found them. When one is not, that look is out of date for all of them:
// the page takes a new one, so that its cards, counters and warnings agree.
bool foldersAsSeen(const dashboardFolders& folders, const std::vector<uint32_t>& page) {
  const std::vector<project::Project>& projects = folders.index->catalogue->projects;
  return std::all_of(page.begin(), page.end(), [&](uint32_t at) {
    return (fs::Stat(projects[at].Path) ? 0 : 1) == folders.unreachable[at];
  });
}

PageResult renderDashboard(const ServerContext& server, PageRequest& request) {
  const std::string live_version = liveVersion(server);
  const Context& ctx = request.Ctx();
  const dashboardQuery query = dashboardQuery::parse(request.Query());
  const std::shared_ptr<const storage::Catalogue> listed = TRY(listEverything(server, ctx));
  const storage::Catalogue& catalogue = *listed;

  std::string snapshot_name;
  std::vector<std::string> members;
  bool narrowed = false;
  if (query.SnapshotID > 0) {
    auto snapshot = server.store.GetSnapshot(ctx, query.SnapshotID);
    if (snapshot) {
      if (auto& found = *snapshot; found.has_value()) {
        members = std::move(found->ProjectIDs);
        snapshot_name = found->Name;
        narrowed = true;
      }
    }
  }

  // What every project of this catalogue means to the page was derived once, when the
  // catalogue changed; this request filters prepared values and pages.
  dashboardCatalogueCache& cache = *server.dashboard_catalogue;
  const std::shared_ptr<const dashboardIndex> index = cache.Index(listed);
  std::shared_ptr<const dashboardFolders> folders =
      cache.Folders(index, dashboardCatalogueCache::Clock::now());
  dashboardSelection selected = selectProjects(*folders, query, narrowed ? &members : nullptr);
  if (!foldersAsSeen(*folders, selected.page)) {
    folders = cache.Folders(index, dashboardCatalogueCache::Clock::now(), folders.get());
    selected = selectProjects(*folders, query, narrowed ? &members : nullptr);
  }

  projectRefs page_projects;
  std::vector<int64_t> page_collections;
  for (uint32_t at : selected.page) {
    page_projects.push_back(&catalogue.projects[at]);
    page_collections.push_back(index->collection_ids[at]);
  }
  const int64_t page = query.Page;
  const int64_t total = selected.total;

  dashboardView view = buildDashboardView(page_projects, page_collections, catalogue.collections);
  view.Flash = readFlash(request);
  view.Query = query;
  view.PrevPage = page - 1;
  // The last possible page number has no successor; the number wraps instead of
  // overflowing (no link to it is shown, since no project follows that page).
  view.NextPage = static_cast<int64_t>(static_cast<uint64_t>(page) + 1);
  view.HasPrev = page > 1;
  view.HasNext = selected.has_next;
  view.TotalProjects = total;
  view.RepoCount = selected.repo_count;
  view.DirtyCount = selected.dirty_count;
  view.WarningCount = selected.warning_count;
  view.SnapshotName = snapshot_name;
  view.Warnings = std::move(selected.warnings);

  mustache::data data = PageData(view);
  data.set("page_count", std::to_string(pageCount(total)));
  setEmptyState(data, server, view, catalogue.projects.empty());
  data.set("notices", noticeList(server));
  data.set("scan", scanProgressData(server));
  const std::string address = currentAddress(request);
  data.set("return_to", address);
  followCatalogue(data, live_version);
  http::Response response = HtmlPage(TRY(server.templates.Render("dashboard", std::move(data))));
  response.headers.Set("Set-Cookie", dashboardCookie(address));
  return response;
}

}  // namespace

PageResult handleDashboard(const ServerContext& server, PageRequest& request) {
  if (request.RoutePath() != "/") return NotFound();
  return renderDashboard(server, request);
}

PageResult handleProjects(const ServerContext& server, PageRequest& request) {
  if (request.RoutePath() != "/projects") return NotFound();
  return renderDashboard(server, request);
}

}  // namespace orvane::web::internal
