// The dashboard: its page, its view model, and the filters, sort, warnings, counters
// and grouping by collection behind them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "project/model.h"
#include "web/dashboard_query.h"
#include "web/flash.h"
#include "web/page.h"

namespace orvane::web::internal {

inline constexpr int kDashboardPageSize = 24;
inline constexpr size_t kDashboardMaxWarnings = 8;

using projectRefs = std::vector<const project::Project*>;

struct dashboardProject : project::Project {
  int64_t CollectionID = 0;
  // The choices of the card's collection menu: every collection, borrowed from the list
  // the view was built from (which outlives the view), not copied into each card.
  std::span<const project::Collection> CollectionOptions;
};

struct dashboardCollection {
  int64_t ID = 0;
  std::string Name;
  std::string Color;
  int64_t SortOrder = 0;
  std::vector<dashboardProject> Projects;
};

struct dashboardWarning {
  std::string ProjectID;
  std::string ProjectName;
  std::string Message;
  std::string Level;
  int Priority = 0;
};

struct dashboardView {
  std::vector<dashboardProject> Projects;
  std::vector<dashboardCollection> Collections;
  std::vector<dashboardProject> Unassigned;
  flashMessage Flash;
  dashboardQuery Query;
  int64_t PrevPage = 0;
  int64_t NextPage = 2;
  bool HasPrev = false;
  bool HasNext = false;
  int64_t TotalProjects = 0;
  int64_t RepoCount = 0;
  int64_t DirtyCount = 0;
  int64_t WarningCount = 0;
  std::string SnapshotName;
  std::vector<dashboardWarning> Warnings;
};

// True when the project's search text (name, root, path, type, branch, mise tools,
// compose files, description, labels and ports, lower-cased) contains needle, which
// must be lower-cased already.
bool matchesSearch(const project::Project& p, std::string_view needle);
// True when the project's lower-cased state equals wanted (lower-cased already).
bool matchesState(const project::Project& p, std::string_view wanted);

// Sorts stably by "state" (then name), "commit" (newest first), "opened" (most recent
// first, never opened last) or, for any other key, by lower-cased name.
void sortProjectRefs(projectRefs& projects, std::string_view key);
// The dashboard warnings of one project; examines the file status of its path.
std::vector<dashboardWarning> dashboardWarnings(const project::Project& project);
// The page's projects grouped by collection (a project listed by two collections
// belongs to the later one); every collection appears, also without projects here.
// The cards refer to `collections`, which must outlive the view.
dashboardView buildDashboardView(const projectRefs& page,
                                 const std::vector<project::Collection>& collections);

// "/" itself (any other path that reached it answers 404) and "/projects": the page.
PageResult handleDashboard(const ServerContext& server, PageRequest& request);
PageResult handleProjects(const ServerContext& server, PageRequest& request);

}  // namespace orvane::web::internal
