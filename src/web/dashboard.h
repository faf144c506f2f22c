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

// The project's search text: name, root, path, type, branch, mise tools, compose
// files, description, labels and ports, joined with single spaces and lower-cased.
std::string searchText(const project::Project& p);

// Sorts stably by "state" (then name), "commit" (newest first), "opened" (most recent
// first, never opened last) or, for any other key, by lower-cased name.
void sortProjectRefs(projectRefs& projects, std::string_view key);
// The positions of projects in the order sortProjectRefs gives them.
std::vector<size_t> sortedPositions(std::span<const project::Project> projects, std::string_view key);
// The dashboard's warnings, most urgent first: a folder that cannot be examined
// (which stands alone), then what the stored record tells.
enum class warningKind : uint8_t { kUnreachable, kDirty, kNoReadme, kNoTodo };
// The warning of that kind for project p, and its priority (lower is more urgent).
dashboardWarning warningOf(warningKind kind, const project::Project& p);
int warningPriority(warningKind kind);
// The warnings that the stored record alone gives (uncommitted changes, no README, no
// TODO file), in that order; they apply while the project's folder can be examined.
std::vector<warningKind> recordWarnings(const project::Project& p);

// The dashboard warnings of one project; examines the file status of its path.
std::vector<dashboardWarning> dashboardWarnings(const project::Project& project);
// The page's projects grouped by collection (a project listed by two collections
// belongs to the later one); every collection appears, also without projects here.
// The cards refer to `collections`, which must outlive the view.
dashboardView buildDashboardView(const projectRefs& page,
                                 const std::vector<project::Collection>& collections);
// The same, with each page project's collection ID (0 for none) known already.
dashboardView buildDashboardView(const projectRefs& page, std::span<const int64_t> collection_ids,
                                 const std::vector<project::Collection>& collections);

// "/" itself (any other path that reached it answers 404) and "/projects": the page.
PageResult handleDashboard(const ServerContext& server, PageRequest& request);
PageResult handleProjects(const ServerContext& server, PageRequest& request);

}  // namespace orvane::web::internal
