// What the dashboard derives from one catalogue, once: each project's filter facts, its
// warnings from the stored record, its collection, and the project order of every sort
// key. The catalogue is replaced with every database commit (a live update, a rescan,
// an edit on a page); until then every request shares the same derived value, so that
// a request only filters, pages and renders, however many projects there are.
//
// Whether a project's folder can be examined is a fact of the disk, not of the record.
// It is kept apart (dashboardFolders): taken for all projects when an index is first
// used, taken again when it is older than kFolderCheckAge, and taken again at once when
// a request finds one of the folders it shows in another state (renderDashboard checks
// those itself). While the live catalogue runs, a removed project folder also changes
// the catalogue, which brings a new index and a new look at every folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "storage/catalogue.h"
#include "web/dashboard.h"
#include "web/dashboard_query.h"

namespace orvane::web::internal {

// One warning that a project's record gives.
struct recordWarning {
  uint32_t project = 0;  // position in the catalogue
  warningKind kind = warningKind::kDirty;
};

// Immutable once built; shared by the requests that read the same catalogue.
struct dashboardIndex {
  std::shared_ptr<const storage::Catalogue> catalogue;  // what this was derived from
  std::vector<projectFacts> facts;                      // per position, in listed order
  std::vector<uint8_t> has_record_warning;              // per position
  std::vector<int64_t> collection_ids;                  // per position: its collection's ID, 0 for none
  // Project ID -> position (a catalogue made by a rescan without a store may list a
  // path found under two roots twice).
  std::unordered_multimap<std::string_view, uint32_t> positions_of;
  // Positions in the order of each sort key, as sortProjectRefs orders.
  std::vector<uint32_t> by_name, by_state, by_commit, by_opened;
  // Every record warning of every project, in the order the page lists warnings: by
  // priority, then project name (bytes), then listed order.
  std::vector<recordWarning> warnings;

  static std::shared_ptr<const dashboardIndex> Build(std::shared_ptr<const storage::Catalogue> catalogue);

  // The positions in the order of a "sort" value ("state", "commit", "opened"; any
  // other value sorts by name).
  const std::vector<uint32_t>& order(std::string_view key) const;
};

// Which projects' folders could not be examined, as of `taken`. Immutable once taken.
struct dashboardFolders {
  std::shared_ptr<const dashboardIndex> index;  // whose positions these are
  std::vector<uint8_t> unreachable;             // per position
  // The unreachable positions by project name (bytes), then listed order: the order of
  // their warnings, which come before every other.
  std::vector<uint32_t> unreachable_by_name;
  std::chrono::steady_clock::time_point taken;

  // Examines the file status of every project folder of index.
  static std::shared_ptr<const dashboardFolders> Take(std::shared_ptr<const dashboardIndex> index,
                                                      std::chrono::steady_clock::time_point now);
};

// What one request shows of the catalogue.
struct dashboardSelection {
  std::vector<uint32_t> page;  // positions of the page's projects, in display order
  bool has_next = false;       // more projects follow the page
  // Over every project that passes the filters, on all pages.
  int64_t total = 0;
  int64_t repo_count = 0;
  int64_t dirty_count = 0;
  int64_t warning_count = 0;
  std::vector<dashboardWarning> warnings;  // the most urgent, at most kDashboardMaxWarnings
};

// The projects of folders' index that pass query's filters (and, when snapshot is not
// null, whose ID it lists), counted, their most urgent warnings, and the page the query
// asks for in its sort order.
dashboardSelection selectProjects(const dashboardFolders& folders, const dashboardQuery& query,
                                  const std::vector<std::string>* snapshot);

// The current index and folder check, replaced as a whole. Thread-safe: every member is
// guarded by mu_, and building happens under it, so that a burst of requests after a
// change builds once.
class dashboardCatalogueCache {
 public:
  using Clock = std::chrono::steady_clock;
  // How long a look at every folder stands for the projects a page does not show. The
  // open pages follow a change within two seconds too.
  static constexpr Clock::duration kFolderCheckAge = std::chrono::seconds(2);

  // The index of catalogue: the one built before when it came from the same catalogue,
  // else a new one, which replaces it.
  std::shared_ptr<const dashboardIndex> Index(const std::shared_ptr<const storage::Catalogue>& catalogue);

  // The folders of index as of now: the last look when it was at index's folders, less
  // than kFolderCheckAge ago and is not `outdated` (a look the caller found wrong),
  // else a new look, which replaces it.
  std::shared_ptr<const dashboardFolders> Folders(const std::shared_ptr<const dashboardIndex>& index,
                                                  Clock::time_point now,
                                                  const dashboardFolders* outdated = nullptr);

 private:
  std::mutex mu_;
  std::shared_ptr<const dashboardIndex> index_;
  std::shared_ptr<const dashboardFolders> folders_;
};

}  // namespace orvane::web::internal
