#include "web/operations.h"

#include <chrono>
#include <future>
#include <utility>

#include <fmt/format.h>

#include "app/ordered_pool.h"
#include "http/url.h"
#include "operations/action_table.h"
#include "web/assets.h"
#include "web/layout.h"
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

mustache::data portRows(const std::vector<operations::PortStatus>& ports) {
  mustache::data rows = mustache::data::type::list;
  for (const auto& p : ports) {
    mustache::data row;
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

mustache::data todoRows(const std::vector<operations::TodoItem>& todos) {
  mustache::data rows = mustache::data::type::list;
  for (const auto& t : todos) {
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

mustache::data repoRows(const std::vector<project::Project>& projects) {
  mustache::data rows = mustache::data::type::list;
  for (const auto& p : projects) {
    if (!p.Git.IsRepo) continue;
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

mustache::data actionRows(const operationsView& view) {
  static const operations::Manifest kEmpty;
  mustache::data rows = mustache::data::type::list;
  for (const auto& p : view.Projects) {
    auto found = view.Manifests.find(p.ID);
    const operations::Manifest& manifest = found == view.Manifests.end() ? kEmpty : found->second;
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

mustache::data eventRows(const std::vector<project::Event>& events) {
  mustache::data rows = mustache::data::type::list;
  for (const auto& e : events) {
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

// Every project's manifest, read concurrently: with many projects the reads add up.
std::map<std::string, operations::Manifest> loadManifests(const std::vector<project::Project>& projects) {
  std::vector<operations::Manifest> loaded(projects.size());
  app::RunOrdered(
      projects.size(), app::DefaultInspectWorkers(),
      [&](size_t i) { loaded[i] = operations::LoadManifest(projects[i].Path); }, [](size_t) {});
  std::map<std::string, operations::Manifest> manifests;
  for (size_t i = 0; i < projects.size(); ++i) manifests.emplace(projects[i].ID, std::move(loaded[i]));
  return manifests;
}

Result<std::vector<project::Project>> listProjects(const ServerContext& server, const Context& ctx) {
  return server.projects.List(ctx);
}

}  // namespace

mustache::data healthPanelData(const std::vector<operations::PortStatus>& ports, int refresh_seconds) {
  mustache::data data;
  data.set("ports", portRows(ports));
  data.set("has_ports", !ports.empty());
  data.set("refresh_seconds", std::to_string(refresh_seconds));
  return data;
}

mustache::data operationsPageData(const operationsView& view) {
  mustache::data page = pageFrame({
      .title = "Orvane Operations",
      .scripts = {std::string(kHtmxPath), std::string(kStaticPath) + "/operations.js",
                  std::string(kStaticPath) + "/scan-progress.js"},
      .settings = {},
  });
  page.set("flash", !view.Flash.Text.empty());
  page.set("flash_kind", view.Flash.Kind);
  page.set("flash_text", view.Flash.Text);
  page.set("ports", portRows(view.Ports));
  page.set("has_ports", !view.Ports.empty());
  page.set("refresh_seconds", std::to_string(view.HealthRefreshSeconds));
  page.set("todos", todoRows(view.Todos));
  page.set("has_todos", !view.Todos.empty());
  page.set("repos", repoRows(view.Projects));
  page.set("has_projects", !view.Projects.empty());
  page.set("snapshots", snapshotRows(view.Snapshots));
  page.set("has_snapshots", !view.Snapshots.empty());
  page.set("rules", ruleRows(view.ScannerRules));
  page.set("has_rules", !view.ScannerRules.empty());
  page.set("project_options", projectOptions(view.Projects));
  page.set("dependencies", dependencyRows(view));
  page.set("has_dependencies", !view.Dependencies.empty());
  page.set("action_rows", actionRows(view));
  page.set("events", eventRows(view.Events));
  page.set("has_events", !view.Events.empty());
  return page;
}

std::vector<operations::PortStatus> probePorts(const ServerContext& server, PageRequest& request,
                                               const std::vector<project::Project>& projects) {
  if (request.HasHeader(operations::kProbeHeader)) return {};
  return operations::CollectPorts(request.Ctx(), projects, server.cfg.Server.Listen);
}

PageResult handleOperations(const ServerContext& server, PageRequest& request) {
  const Context& ctx = request.Ctx();
  operationsView view;
  view.Projects = TRY(listProjects(server, ctx));
  view.Snapshots = TRY(server.store.ListSnapshots(ctx));
  view.ScannerRules = TRY(server.store.ListScannerRules(ctx));
  view.Dependencies = TRY(server.store.ListDependencies(ctx));
  view.Events = TRY(server.store.ListEvents(ctx, kOperationsEventLimit));

  // The probes wait on the network, the TODO files and manifests on the disk: the three
  // go on at once, so the page costs about as long as the slowest of them.
  const std::vector<project::Project>& projects = view.Projects;
  auto todos = beside([&projects] { return operations::CollectTodos(projects); });
  auto manifests = beside([&projects] { return loadManifests(projects); });
  view.Ports = probePorts(server, request, projects);
  view.Todos = todos.get();
  view.Manifests = manifests.get();
  for (const auto& p : projects) view.ProjectNames.emplace(p.ID, p.Name);
  view.Flash = readFlash(request);
  view.HealthRefreshSeconds = server.cfg.Monitoring.RefreshSeconds;

  mustache::data page = operationsPageData(view);
  // A rescan started from the dashboard shows its progress here too.
  page.set("scan", scanProgressData(server));
  return HtmlPage(TRY(server.templates.Render("operations", std::move(page))));
}

PageResult handleOperationsHealth(const ServerContext& server, PageRequest& request) {
  const auto projects = TRY(listProjects(server, request.Ctx()));
  const auto ports = probePorts(server, request, projects);
  return HtmlPage(
      TRY(server.templates.Render("health-panel", healthPanelData(ports, server.cfg.Monitoring.RefreshSeconds))));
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
