/*
 * Turns one catalogue into read-only data that dashboard requests share, and answers a request's
 * query from it. An index is built from the catalogue's records alone; a folder look then adds
 * what the disk says about each project folder. The cache keeps the latest of both under one lock,
 * while selectProjects reads them without a lock or disk access. The per-project vectors share one
 * numbering, the position in the catalogue, so a folder look means something only with the index
 * it holds. A caller therefore fetches the index, then the folders for it, then selects.
 */
#include "web/dashboard_catalogue.h"

#include <algorithm>

#include "platform/fs.h"

namespace orvane::web::internal {

namespace {

// Narrows the positions to 32 bits, the width in which the index stores them.
std::vector<uint32_t> positionsBy(const std::vector<project::Project>& projects, std::string_view key) {
  std::vector<size_t> sorted = sortedPositions(projects, key);
  return {sorted.begin(), sorted.end()};
}

}  // namespace

std::shared_ptr<const dashboardIndex> dashboardIndex::Build(
    std::shared_ptr<const storage::Catalogue> catalogue) {
  auto index = std::make_shared<dashboardIndex>();
  const std::vector<project::Project>& projects = catalogue->projects;
  const size_t n = projects.size();
  index->facts.reserve(n);
  index->has_record_warning.reserve(n);
  index->positions_of.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    const project::Project& p = projects[i];
    index->facts.push_back(projectFacts::of(p));
    // The key is a view of the ID inside the catalogue. It stays valid because the index owns a
    // share of that catalogue for as long as it lives.
    index->positions_of.emplace(p.ID, i);
    std::vector<warningKind> kinds = recordWarnings(p);
    index->has_record_warning.push_back(kinds.empty() ? 0 : 1);
    for (warningKind kind : kinds) index->warnings.push_back({i, kind});
  }
  // The warnings were gathered in listed order, so the stable sort leaves that order among equal
  // priorities and names.
  std::stable_sort(index->warnings.begin(), index->warnings.end(),
                   [&](const recordWarning& a, const recordWarning& b) {
                     const int pa = warningPriority(a.kind);
                     const int pb = warningPriority(b.kind);
                     if (pa != pb) return pa < pb;
                     return projects[a.project].Name < projects[b.project].Name;
                   });

  // A project listed by two collections belongs to the later one.
  std::unordered_map<std::string_view, int64_t> collection_of;
  for (const project::Collection& c : catalogue->collections) {
    for (const std::string& id : c.ProjectIDs) collection_of[id] = c.ID;
  }
  index->collection_ids.reserve(n);
  for (const project::Project& p : projects) {
    auto it = collection_of.find(p.ID);
    index->collection_ids.push_back(it == collection_of.end() ? 0 : it->second);
  }

  index->by_name = positionsBy(projects, "");
  index->by_state = positionsBy(projects, "state");
  index->by_commit = positionsBy(projects, "commit");
  index->by_opened = positionsBy(projects, "opened");
  // Moved last because the lines above still read through `catalogue`. The `projects` reference
  // survives the move, which hands over the pointer and not the records.
  index->catalogue = std::move(catalogue);
  return index;
}

const std::vector<uint32_t>& dashboardIndex::order(std::string_view key) const {
  if (key == "state") return by_state;
  if (key == "commit") return by_commit;
  if (key == "opened") return by_opened;
  return by_name;
}

std::shared_ptr<const dashboardFolders> dashboardFolders::Take(std::shared_ptr<const dashboardIndex> index,
                                                               std::chrono::steady_clock::time_point now) {
  auto folders = std::make_shared<dashboardFolders>();
  const std::vector<project::Project>& projects = index->catalogue->projects;
  folders->unreachable.reserve(projects.size());
  for (uint32_t i = 0; i < projects.size(); ++i) {
    const bool gone = !fs::Stat(projects[i].Path);
    folders->unreachable.push_back(gone ? 1 : 0);
    if (gone) folders->unreachable_by_name.push_back(i);
  }
  // Positions were added in listed order, and the stable sort keeps it for projects of the same
  // name.
  std::stable_sort(folders->unreachable_by_name.begin(), folders->unreachable_by_name.end(),
                   [&](uint32_t a, uint32_t b) { return projects[a].Name < projects[b].Name; });
  folders->index = std::move(index);
  folders->taken = now;
  return folders;
}

std::shared_ptr<const dashboardIndex> dashboardCatalogueCache::Index(
    const std::shared_ptr<const storage::Catalogue>& catalogue) {
  std::lock_guard lock(mu_);
  // Compares addresses, not contents. The cached index keeps its catalogue alive, so a new
  // catalogue cannot appear at the same address and pass for the old one.
  if (index_ == nullptr || index_->catalogue != catalogue) index_ = dashboardIndex::Build(catalogue);
  return index_;
}

std::shared_ptr<const dashboardFolders> dashboardCatalogueCache::Folders(
    const std::shared_ptr<const dashboardIndex>& index, Clock::time_point now,
    const dashboardFolders* outdated) {
  std::lock_guard lock(mu_);
  // `outdated` is matched by address. When two requests report the same look, the first replaces
  // it and the second shares the replacement while that is current. An age of exactly
  // kFolderCheckAge already counts as old.
  const bool current = folders_ != nullptr && folders_->index == index && folders_.get() != outdated &&
                       now - folders_->taken < kFolderCheckAge;
  if (!current) folders_ = dashboardFolders::Take(index, now);
  return folders_;
}

dashboardSelection selectProjects(const dashboardFolders& folders, const dashboardQuery& query,
                                  const std::vector<std::string>* snapshot) {
  const dashboardIndex& index = *folders.index;
  const std::vector<project::Project>& projects = index.catalogue->projects;
  const size_t n = projects.size();
  dashboardSelection selected;

  // With a snapshot, all flags start at 0 and its IDs switch them on. An ID the catalogue lacks
  // has an empty range and changes nothing, and a repeated ID sets the same flag again.
  std::vector<uint8_t> kept(n, snapshot == nullptr ? 1 : 0);
  if (snapshot != nullptr) {
    for (const std::string& id : *snapshot) {
      auto [from, to] = index.positions_of.equal_range(id);
      for (auto it = from; it != to; ++it) kept[it->second] = 1;
    }
  }
  // Filters and counters over the whole list: one pass over prepared values.
  for (size_t i = 0; i < n; ++i) {
    if (kept[i] == 0) continue;
    const projectFacts& facts = index.facts[i];
    const bool warned = folders.unreachable[i] != 0 || index.has_record_warning[i] != 0;
    // The flag must be cleared, not just skipped over, because the warning lists and the paging
    // below consult only `kept`.
    if (!query.matches(facts) || (query.WarningsOnly && !warned)) {
      kept[i] = 0;
      continue;
    }
    ++selected.total;
    if (facts.repo) ++selected.repo_count;
    if (facts.dirty) ++selected.dirty_count;
    if (warned) ++selected.warning_count;
  }

  // The most urgent warnings: folders that cannot be examined (their only warning), then
  // the records' own, each list in the order the page shows.
  auto full = [&] { return selected.warnings.size() >= kDashboardMaxWarnings; };
  for (size_t u = 0; !full() && u < folders.unreachable_by_name.size(); ++u) {
    const uint32_t at = folders.unreachable_by_name[u];
    if (kept[at] != 0) selected.warnings.push_back(warningOf(warningKind::kUnreachable, projects[at]));
  }
  for (size_t w = 0; !full() && w < index.warnings.size(); ++w) {
    const recordWarning& warning = index.warnings[w];
    if (kept[warning.project] == 0 || folders.unreachable[warning.project] != 0) continue;
    selected.warnings.push_back(warningOf(warning.kind, projects[warning.project]));
  }

  // The page: positions (p - 1) * 24 to (p - 1) * 24 + 23 of the sorted list, as 64-bit
  // values so that an absurd page number cannot overflow.
  const int64_t page = query.Page;
  const int64_t total = selected.total;
  // With 50 projects and 24 a page, page 3 gives first 48 and last 50. Page 4 exceeds 50 / 24 + 1
  // = 3, so first and last are both 50, the page is empty and has_next is false. The comparison
  // comes before the multiplication, so a huge page is never multiplied.
  const int64_t first = page > total / kDashboardPageSize + 1 ? total : (page - 1) * kDashboardPageSize;
  const int64_t last = std::min(first + kDashboardPageSize, total);
  selected.has_next = last < total && first < total;
  int64_t rank = 0;
  // The rank counts kept projects only, including those of earlier pages, and the walk stops as
  // soon as the page is full.
  for (uint32_t at : index.order(query.Sort)) {
    if (rank >= last) break;
    if (kept[at] == 0) continue;
    if (rank >= first) selected.page.push_back(at);
    ++rank;
  }
  return selected;
}

}  // namespace orvane::web::internal
