#include "web/operations.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <set>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "app/ordered_pool.h"
#include "base/utf8.h"
#include "http/url.h"
#include "operations/action_table.h"
#include "web/assets.h"
#include "web/layout.h"
#include "web/live.h"
#include "web/scan_progress.h"
#include "web/server_context.h"
#include "web/since.h"

namespace orvane::web::internal {

namespace {

// "/operations/actions/status?project_id=...&kind=...", the status box's source.
std::string statusLink(std::string_view project_id, std::string_view kind) {
  return "/operations/actions/status?project_id=" + http::QueryComponentEscape(project_id) +
         "&kind=" + http::QueryComponentEscape(kind);
}

mustache::data portRows(const std::vector<operations::PortStatus>& ports, const opsPage& page) {
  mustache::data rows = mustache::data::type::list;
  for (size_t i = page.begin; i < page.end; ++i) {
    const auto& p = ports[i];
    mustache::data row;
    // Stable IDs let the periodic replacement of the panel give keyboard focus back
    // to the link that had it.
    row.set("row_id", "health-" + p.ProjectID.substr(0, 12) + "-" + std::to_string(i));
    row.set("project_id", p.ProjectID);
    row.set("project_name", p.ProjectName);
    row.set("name", p.Name);
    row.set("port", std::to_string(p.Port));
    row.set("reachable", p.Reachable);
    row.set("healthy", p.Healthy);
    row.set("detail", p.Detail);
    row.set("has_url", !p.URL.empty());
    row.set("url", p.URL);
    rows.push_back(row);
  }
  return rows;
}

// Whether text holds the lower-cased needle, ignoring letter case; an empty needle
// matches everything.
bool holds(std::string_view text, const std::string& needle) {
  return needle.empty() || utf8::Lower(text).find(needle) != std::string::npos;
}

// The entries of a section that pass its filter, and the page of them to show.
template <typename T, typename Match>
std::vector<const T*> filtered(const std::vector<T>& all, Match match) {
  std::vector<const T*> kept;
  for (const T& item : all) {
    if (match(item)) kept.push_back(&item);
  }
  return kept;
}

template <typename T>
std::vector<const T*> slice(const std::vector<const T*>& items, const opsPage& page) {
  return {items.begin() + static_cast<std::ptrdiff_t>(page.begin),
          items.begin() + static_cast<std::ptrdiff_t>(page.end)};
}

mustache::data todoRows(const std::vector<const operations::TodoItem*>& todos) {
  mustache::data rows = mustache::data::type::list;
  for (const auto* item : todos) {
    const auto& t = *item;
    mustache::data row;
    row.set("project_id", t.ProjectID);
    row.set("project_name", t.ProjectName);
    row.set("text", t.Text);
    row.set("line", std::to_string(t.Line));
    row.set("done", t.Done);
    rows.push_back(row);
  }
  return rows;
}

mustache::data repoRows(const std::vector<const project::Project*>& repos) {
  mustache::data rows = mustache::data::type::list;
  for (const auto* repo : repos) {
    const auto& p = *repo;
    mustache::data row;
    row.set("id", p.ID);
    row.set("name", p.Name);
    row.set("branch", p.Git.Branch);
    row.set("dirty", p.Git.Dirty);
    row.set("has_ahead", p.Git.Ahead != 0);
    row.set("ahead", std::to_string(p.Git.Ahead));
    row.set("has_behind", p.Git.Behind != 0);
    row.set("behind", std::to_string(p.Git.Behind));
    rows.push_back(row);
  }
  return rows;
}

mustache::data snapshotRows(const std::vector<project::Snapshot>& snapshots) {
  mustache::data rows = mustache::data::type::list;
  for (const auto& s : snapshots) {
    mustache::data row;
    row.set("id", std::to_string(s.ID));
    row.set("name", s.Name);
    row.set("count", std::to_string(s.ProjectIDs.size()));
    rows.push_back(row);
  }
  return rows;
}

mustache::data ruleRows(const std::vector<project::ScannerRule>& rules) {
  mustache::data rows = mustache::data::type::list;
  for (const auto& r : rules) {
    mustache::data row;
    row.set("path", r.Path);
    row.set("kind", r.Kind);
    rows.push_back(row);
  }
  return rows;
}

std::string nameOf(const std::map<std::string, std::string>& names, const std::string& id) {
  auto it = names.find(id);
  return it == names.end() ? std::string() : it->second;
}

mustache::data dependencyRows(const operationsView& view) {
  mustache::data rows = mustache::data::type::list;
  for (const auto& d : view.Dependencies) {
    mustache::data row;
    row.set("project_id", d.ProjectID);
    row.set("depends_on", d.DependsOnProjectID);
    row.set("project_name", nameOf(view.ProjectNames, d.ProjectID));
    row.set("depends_on_name", nameOf(view.ProjectNames, d.DependsOnProjectID));
    rows.push_back(row);
  }
  return rows;
}

mustache::data projectOptions(const std::vector<project::Project>& projects) {
  mustache::data rows = mustache::data::type::list;
  for (const auto& p : projects) {
    mustache::data row;
    row.set("id", p.ID);
    row.set("name", p.Name);
    rows.push_back(row);
  }
  return rows;
}

// A manifest with a provider, services or actions gets a row in the actions table;
// the projects without one are only counted, since at a thousand projects their rows
// would bury the few that declare something.
bool declaresSomething(const operations::Manifest& m) {
  return !m.Provider.empty() || !m.Services.empty() || !m.Actions.empty();
}

const operations::Manifest& manifestOf(const operationsView& view, const std::string& id) {
  static const operations::Manifest kEmpty;
  auto found = view.Manifests.find(id);
  return found == view.Manifests.end() ? kEmpty : found->second;
}

size_t declaringProjects(const operationsView& view) {
  return static_cast<size_t>(std::ranges::count_if(
      view.Projects, [&](const project::Project& p) { return declaresSomething(manifestOf(view, p.ID)); }));
}

mustache::data actionRows(const operationsView& view) {
  mustache::data rows = mustache::data::type::list;
  for (const auto& p : view.Projects) {
    const operations::Manifest& manifest = manifestOf(view, p.ID);
    if (!declaresSomething(manifest)) continue;
    mustache::data row;
    row.set("id", p.ID);
    row.set("name", p.Name);
    row.set("has_provider", !manifest.Provider.empty());
    row.set("provider", manifest.Provider);
    row.set("services", std::to_string(manifest.Services.size()));
    row.set("has_actions", !manifest.Actions.empty());
    mustache::data actions = mustache::data::type::list;
    for (const auto& a : manifest.Actions) {
      mustache::data action;
      action.set("name", a.Name);
      action.set("kind", a.Kind);
      action.set("project_id", p.ID);
      action.set("long_running", operations::IsLongRunningAction(a.Kind));
      action.set("status_link", statusLink(p.ID, a.Kind));
      action.set("confirm", "Deklarierte Aktion " + a.Name + " starten?");
      actions.push_back(action);
    }
    row.set("actions", actions);
    rows.push_back(row);
  }
  return rows;
}

mustache::data eventRows(const std::vector<const project::Event*>& events) {
  mustache::data rows = mustache::data::type::list;
  for (const auto* event : events) {
    const auto& e = *event;
    mustache::data row;
    row.set("level", e.Level);
    row.set("is_error", e.Level == "error");
    row.set("message", e.Message);
    row.set("time", localDateTime(e.CreatedAt));
    rows.push_back(row);
  }
  return rows;
}

// Runs work beside the calling thread, or on it when no thread can be had.
template <typename Work>
auto beside(Work work) {
  return std::async(std::launch::async | std::launch::deferred, std::move(work));
}

// Every project's manifest, read concurrently (with many projects the reads add up)
// through the server's memory of unchanged files; manifests[i] belongs to projects[i].
std::vector<operations::Manifest> loadManifests(const ServerContext& server,
                                                const std::vector<project::Project>& projects) {
  std::vector<operations::Manifest> loaded(projects.size());
  app::RunOrdered(
      projects.size(), app::DefaultInspectWorkers(),
      [&](size_t i) { loaded[i] = server.ops_files->manifest(projects[i].Path); }, [](size_t) {});
  return loaded;
}

std::map<std::string, operations::Manifest> byProject(const std::vector<project::Project>& projects,
                                                      std::vector<operations::Manifest> loaded) {
  std::map<std::string, operations::Manifest> manifests;
  for (size_t i = 0; i < projects.size(); ++i) manifests.emplace(projects[i].ID, std::move(loaded[i]));
  return manifests;
}

// Every project's TODO items, the files read through the server's memory of them.
std::vector<operations::TodoItem> collectTodos(const ServerContext& server,
                                               const std::vector<project::Project>& projects) {
  opsFileCache& files = *server.ops_files;
  return operations::CollectTodos(projects, [&files](const std::string& dir) { return files.todo(dir); });
}

Result<std::vector<project::Project>> listProjects(const ServerContext& server, const Context& ctx) {
  return server.projects.List(ctx);
}

// "1 Projekt", "3 Projekte".
std::string counted(size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// The number of distinct projects that entries of a list belong to.
template <typename T>
size_t distinctProjects(const std::vector<T>& items) {
  std::set<std::string_view> ids;
  for (const T& item : items) ids.insert(item.ProjectID);
  return ids.size();
}

// A text for a section that shows it only when it is not empty (an empty text would
// count as present).
mustache::data optionalText(const std::string& text) {
  return text.empty() ? mustache::data(false) : mustache::data(text);
}

// What a section says about the projects it leaves out; nothing when none are.
mustache::data othersNote(size_t others, std::string_view without) {
  if (others == 0) return optionalText("");
  return optionalText(counted(others, "weiteres Projekt", "weitere Projekte") + " " + std::string(without) +
                      ".");
}

// The values of a section with a filter field: the field's name and value, the hidden
// fields that keep the other sections' place, and the pager.
void setSection(mustache::data& page, std::string_view name, const operationsView& view, opsSection s,
                const opsPage& shown) {
  const opsSectionKey& k = kOpsSectionKeys[static_cast<size_t>(s)];
  mustache::data section;
  section.set("anchor", std::string(k.anchor));
  section.set("filter_label", std::string(k.filter_label));
  section.set("filter_name", std::string(k.prefix) + "_q");
  section.set("filter_value", view.Query.at(s).Filter);
  section.set("filtering", !view.Query.at(s).Filter.empty());
  section.set("reset_link", [&] {
    operationsQuery cleared = view.Query;
    cleared.at(s) = {};
    return cleared.link(s, 1);
  }());
  section.set("hidden", view.Query.hiddenFieldsExcept(s));
  section.set("pager", pagerData(view.Query, s, shown));
  page.set(std::string(name), section);
}

// Above this many projects, the dependency form's two lists of every project are
// loaded when the form comes into view instead of with the page: two lists of a
// thousand options would be most of the page's weight.
constexpr size_t kInlineDependencyOptions = 100;

// Above this many rows, the table of declared actions is loaded when it comes into
// view: each row brings forms and, for a service, a status box that asks the server
// for its status at once and every 2 seconds, and at dozens of rows the browser spent
// more time on them than on the rest of the page, at the bottom of which they stand.
constexpr size_t kInlineActionRows = 10;

}  // namespace

mustache::data actionTableData(const operationsView& view, bool inline_rows) {
  const size_t count = declaringProjects(view);
  const bool shown = inline_rows || count <= kInlineActionRows;
  mustache::data table;
  table.set("has_action_rows", count > 0);
  table.set("row_count", counted(count, "Projektprofil", "Projektprofile"));
  table.set("inline_rows", shown);
  table.set("action_rows", shown ? actionRows(view) : mustache::data(mustache::data::type::list));
  return table;
}

mustache::data dependencyFormData(const std::vector<project::Project>& projects, bool inline_options) {
  mustache::data form;
  form.set("inline_options", inline_options);
  form.set("project_options",
           inline_options ? projectOptions(projects) : mustache::data(mustache::data::type::list));
  return form;
}

mustache::data healthPanelData(const std::vector<operations::PortStatus>& ports, int refresh_seconds,
                               const operationsQuery& query, size_t project_count) {
  const opsPage shown = pageOf(ports.size(), query.at(opsSection::kPorts).Page,
                               kOpsSectionKeys[static_cast<size_t>(opsSection::kPorts)].page_size);
  mustache::data data;
  data.set("ports", portRows(ports, shown));
  data.set("has_ports", !ports.empty());
  data.set("refresh_seconds", std::to_string(refresh_seconds));
  data.set("health_link", query.healthLink());
  const size_t with_ports = distinctProjects(ports);
  data.set("ports_others", othersNote(project_count - std::min(project_count, with_ports),
                                      "ohne Dienste oder erkannte Ports"));
  data.set("ports_pager", pagerData(query, opsSection::kPorts, shown));
  return data;
}

mustache::data operationsPageData(const operationsView& view) {
  mustache::data page = pageFrame({
      .title = "Orvane Operations",
      .scripts = {std::string(kHtmxPath), std::string(kStaticPath) + "/operations.js",
                  std::string(kStaticPath) + "/action-status.js",
                  std::string(kStaticPath) + "/scan-progress.js"},
      .settings = {},
  });
  page.set("flash", !view.Flash.Text.empty());
  page.set("flash_kind", view.Flash.Kind);
  page.set("flash_text", view.Flash.Text);
  const size_t project_count = view.Projects.size();

  page.set("health", healthPanelData(view.Ports, view.HealthRefreshSeconds, view.Query, project_count));

  // TODO board: the items whose project name or text holds the filter.
  const std::string todo_needle = utf8::Lower(view.Query.at(opsSection::kTodos).Filter);
  const auto todos = filtered(view.Todos, [&](const operations::TodoItem& t) {
    return holds(t.ProjectName, todo_needle) || holds(t.Text, todo_needle);
  });
  const opsPage todo_page = pageOf(todos.size(), view.Query.at(opsSection::kTodos).Page,
                                   kOpsSectionKeys[static_cast<size_t>(opsSection::kTodos)].page_size);
  page.set("todos", todoRows(slice(todos, todo_page)));
  page.set("has_todos", !view.Todos.empty());
  page.set("todo_none_match", !view.Todos.empty() && todos.empty());
  page.set("todo_count", counted(view.Todos.size(), "Eintrag", "Einträge"));
  page.set("todo_others", othersNote(project_count - std::min(project_count, distinctProjects(view.Todos)),
                                     "ohne Markdown-Checkboxen"));
  setSection(page, "todo_section", view, opsSection::kTodos, todo_page);

  // Git: the repositories whose name or branch holds the filter.
  const std::string git_needle = utf8::Lower(view.Query.at(opsSection::kRepos).Filter);
  size_t repo_count = 0;
  const auto repos = filtered(view.Projects, [&](const project::Project& p) {
    if (!p.Git.IsRepo) return false;
    ++repo_count;
    return holds(p.Name, git_needle) || holds(p.Git.Branch, git_needle);
  });
  const opsPage repo_page = pageOf(repos.size(), view.Query.at(opsSection::kRepos).Page,
                                   kOpsSectionKeys[static_cast<size_t>(opsSection::kRepos)].page_size);
  page.set("repos", repoRows(slice(repos, repo_page)));
  page.set("has_projects", !view.Projects.empty());
  page.set("has_repos", repo_count > 0);
  page.set("git_none_match", repo_count > 0 && repos.empty());
  page.set("repo_count", counted(repo_count, "Repository", "Repositories"));
  page.set("git_others", othersNote(project_count - repo_count, "ohne Git"));
  setSection(page, "git_section", view, opsSection::kRepos, repo_page);

  page.set("snapshots", snapshotRows(view.Snapshots));
  page.set("has_snapshots", !view.Snapshots.empty());
  page.set("rules", ruleRows(view.ScannerRules));
  page.set("has_rules", !view.ScannerRules.empty());
  page.set("dependency_form", dependencyFormData(view.Projects, project_count <= kInlineDependencyOptions ||
                                                                    view.Query.AllDependencyOptions));
  page.set("dependencies", dependencyRows(view));
  page.set("has_dependencies", !view.Dependencies.empty());

  const size_t declaring = declaringProjects(view);
  page.set("action_table", actionTableData(view, view.Query.AllActions));
  // The text of a row without actions, said once for all the projects left out.
  page.set("action_others",
           optionalText(
               project_count == declaring
                   ? std::string()
                   : "Keine .orvane/project.yaml bei " +
                         counted(project_count - declaring, "weiteren Projekt", "weiteren Projekten") + "."));

  // Events: the newest ones whose level or message holds the filter.
  const std::string event_needle = utf8::Lower(view.Query.at(opsSection::kEvents).Filter);
  const auto events = filtered(view.Events, [&](const project::Event& e) {
    return holds(e.Level, event_needle) || holds(e.Message, event_needle);
  });
  const opsPage event_page = pageOf(events.size(), view.Query.at(opsSection::kEvents).Page,
                                    kOpsSectionKeys[static_cast<size_t>(opsSection::kEvents)].page_size);
  page.set("events", eventRows(slice(events, event_page)));
  page.set("has_events", !view.Events.empty());
  page.set("events_none_match", !view.Events.empty() && events.empty());
  page.set("event_count", counted(view.Events.size(), "Ereignis", "Ereignisse"));
  setSection(page, "events_section", view, opsSection::kEvents, event_page);

  // The table of contents: every section with the number of its entries.
  page.set("toc_ports", std::to_string(view.Ports.size()));
  page.set("toc_todos", std::to_string(view.Todos.size()));
  page.set("toc_repos", std::to_string(repo_count));
  page.set("toc_snapshots", std::to_string(view.Snapshots.size()));
  page.set("toc_rules", std::to_string(view.ScannerRules.size()));
  page.set("toc_dependencies", std::to_string(view.Dependencies.size()));
  page.set("toc_actions", std::to_string(declaring));
  page.set("toc_events", std::to_string(view.Events.size()));
  return page;
}

std::vector<operations::PortStatus> probePorts(const ServerContext& server, PageRequest& request,
                                               const std::vector<project::Project>& projects,
                                               std::vector<operations::Manifest> manifests) {
  if (request.HasHeader(operations::kProbeHeader)) return {};
  return operations::CollectPorts(request.Ctx(), projects, std::move(manifests), server.cfg.Server.Listen);
}

std::vector<operations::PortStatus> probePorts(const ServerContext& server, PageRequest& request,
                                               const std::vector<project::Project>& projects) {
  if (request.HasHeader(operations::kProbeHeader)) return {};
  return probePorts(server, request, projects, loadManifests(server, projects));
}

PageResult handleOperations(const ServerContext& server, PageRequest& request) {
  const Context& ctx = request.Ctx();
  const std::string live_version = liveVersion(server);
  operationsView view;
  view.Projects = TRY(listProjects(server, ctx));
  view.Snapshots = TRY(server.store.ListSnapshots(ctx));
  view.ScannerRules = TRY(server.store.ListScannerRules(ctx));
  view.Dependencies = TRY(server.store.ListDependencies(ctx));
  view.Events = TRY(server.store.ListEvents(ctx, kOperationsEventLimit));

  // The probes wait on the network, the TODO files on the disk: the two go on at once,
  // so the page costs about as long as the slower of them. The probes need the
  // manifests, which the page shows as well: they are read once, before.
  const std::vector<project::Project>& projects = view.Projects;
  auto todos = beside([&server, &projects] { return collectTodos(server, projects); });
  std::vector<operations::Manifest> manifests = loadManifests(server, projects);
  view.Ports = probePorts(server, request, projects, manifests);
  view.Todos = todos.get();
  view.Manifests = byProject(projects, std::move(manifests));
  for (const auto& p : projects) view.ProjectNames.emplace(p.ID, p.Name);
  view.Flash = readFlash(request);
  view.HealthRefreshSeconds = server.cfg.Monitoring.RefreshSeconds;
  view.Query = operationsQuery::parse(request.Query());

  mustache::data page = operationsPageData(view);
  // A rescan started from the dashboard shows its progress here too.
  page.set("scan", scanProgressData(server));
  followCatalogue(page, live_version);
  return HtmlPage(TRY(server.templates.Render("operations", std::move(page))));
}

PageResult handleOperationsHealth(const ServerContext& server, PageRequest& request) {
  const auto projects = TRY(listProjects(server, request.Ctx()));
  const auto ports = probePorts(server, request, projects);
  return HtmlPage(TRY(server.templates.Render(
      "health-panel", healthPanelData(ports, server.cfg.Monitoring.RefreshSeconds,
                                      operationsQuery::parse(request.Query()), projects.size()))));
}

PageResult handleActionTable(const ServerContext& server, PageRequest& request) {
  operationsView view;
  view.Projects = TRY(listProjects(server, request.Ctx()));
  view.Manifests = byProject(view.Projects, loadManifests(server, view.Projects));
  return HtmlPage(TRY(server.templates.Render("action-table", actionTableData(view, true))));
}

PageResult handleDependencyForm(const ServerContext& server, PageRequest& request) {
  const auto projects = TRY(listProjects(server, request.Ctx()));
  return HtmlPage(TRY(server.templates.Render("dependency-form", dependencyFormData(projects, true))));
}

PageResult handleScannerPreview(const ServerContext& server, PageRequest& request) {
  const auto candidates = TRY(server.projects.PreviewScan(request.Ctx()));
  mustache::data page = pageFrame({.title = "Scan-Vorschau", .scripts = {}, .settings = {}});
  mustache::data rows = mustache::data::type::list;
  for (const auto& c : candidates) {
    mustache::data row;
    row.set("name", c.Name);
    row.set("root_name", c.RootName);
    row.set("primary_type", c.PrimaryType);
    row.set("path", c.Path);
    rows.push_back(row);
  }
  page.set("candidates", rows);
  return HtmlPage(TRY(server.templates.Render("scan-preview", page)));
}

}  // namespace orvane::web::internal
