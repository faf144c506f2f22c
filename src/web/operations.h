// The operations page ("/operations"): the views across all projects (service health,
// one board of every TODO checkbox, the git state of every repository, snapshots,
// scanner rules, dependencies, declared actions, events) and the entry points of the
// backup. Also its health fragment, which the page reloads on a timer, and the scan
// preview page.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "operations/manifest.h"
#include "operations/ports.h"
#include "operations/todos.h"
#include "project/model.h"
#include "web/flash.h"
#include "web/operations_query.h"
#include "web/page.h"
#include "web/templates.h"

namespace orvane::web::internal {

// The 50 newest events are shown.
inline constexpr int kOperationsEventLimit = 50;

struct operationsView {
  std::vector<project::Project> Projects;
  std::vector<operations::PortStatus> Ports;
  std::vector<operations::TodoItem> Todos;
  std::vector<project::Snapshot> Snapshots;
  std::vector<project::ScannerRule> ScannerRules;
  std::vector<project::Dependency> Dependencies;
  std::vector<project::Event> Events;
  std::map<std::string, operations::Manifest> Manifests;  // by project ID
  std::map<std::string, std::string> ProjectNames;        // by project ID
  flashMessage Flash;
  int HealthRefreshSeconds = 10;
  operationsQuery Query;  // the filter and page of each section that grows
};

// GET "/operations": the page. Fails (500) with the first listing's error: projects,
// snapshots, scanner rules, dependencies, events; or the template's.
PageResult handleOperations(const ServerContext& server, PageRequest& request);
// GET "/operations/health": the fragment "health-panel" with fresh probes of every
// service. Fails (500) when the projects cannot be listed.
PageResult handleOperationsHealth(const ServerContext& server, PageRequest& request);
// GET "/operations/dependencies/form": the dependency form with every project in both
// lists, which the page loads when the form comes into view on a large workspace.
// Fails (500) when the projects cannot be listed.
PageResult handleDependencyForm(const ServerContext& server, PageRequest& request);
// GET "/operations/actions/table": the table of every project's declared actions,
// which the page loads when the table comes into view once it has many rows. Fails
// (500) when the projects cannot be listed.
PageResult handleActionTable(const ServerContext& server, PageRequest& request);
// GET "/operations/scanner/preview": what a rescan would find, with the current rules;
// writes nothing. Fails (500) with the scan's error.
PageResult handleScannerPreview(const ServerContext& server, PageRequest& request);

// The health of the services of projects, for a page that shows it: every probe made,
// except to this server's own listen address, and none at all while answering a request
// that is itself a health probe (it carries operations::kProbeHeader): a service URL
// that names an orvane must not make one page view probe, request a page and probe again.
std::vector<operations::PortStatus> probePorts(const ServerContext& server, PageRequest& request,
                                               const std::vector<project::Project>& projects);
// The same, with the projects' manifests already loaded (manifests[i] belongs to
// projects[i]).
std::vector<operations::PortStatus> probePorts(const ServerContext& server, PageRequest& request,
                                               const std::vector<project::Project>& projects,
                                               std::vector<operations::Manifest> manifests);

// The template values of the page and of the health fragment.
// The health panel shows the query's page of the services and says how many projects
// have none.
mustache::data operationsPageData(const operationsView& view);
mustache::data healthPanelData(const std::vector<operations::PortStatus>& ports, int refresh_seconds,
                               const operationsQuery& query, size_t project_count);
// The table of declared actions: its rows, their number, and whether they are part of
// the page (inline_rows: asked for, or few enough) or loaded when the table comes into
// view.
mustache::data actionTableData(const operationsView& view, bool inline_rows);
// The dependency form; without inline options its lists load when it comes into view.
mustache::data dependencyFormData(const std::vector<project::Project>& projects, bool inline_options);

}  // namespace orvane::web::internal
