// The live update of single projects: a rescan that inspects only what changed.
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/record_build.h"
#include "app/service.h"

namespace orvane::app {

namespace {

// Both sides go through UtcSeconds, so a freshly read time does not count as a change for detail
// that this conversion drops.
bool sameInstant(const Time& a, const Time& b) { return a.UtcSeconds() == b.UtcSeconds(); }

// True when storing next would change nothing that a rescan stores for the project,
// apart from the scan time (times compared as the store keeps them).
bool sameScannedFields(const project::Project& a, const project::Project& b) {
  project::GitInfo ga = a.Git;
  project::GitInfo gb = b.Git;
  if (!sameInstant(ga.LastCommitAt, gb.LastCommitAt)) return false;
  // Already compared above; blanked in both copies so that ga == gb tests the other git fields
  // without failing on times that match only as UtcSeconds.
  ga.LastCommitAt = gb.LastCommitAt = Time{};
  return a.ID == b.ID && a.Name == b.Name && a.RootName == b.RootName && a.Path == b.Path &&
         a.PrimaryType == b.PrimaryType && a.Markers == b.Markers &&
         sameInstant(a.LastModified, b.LastModified) && a.MiseTools == b.MiseTools && a.Ports == b.Ports &&
         a.ComposeFiles == b.ComposeFiles && a.TodoPath == b.TodoPath && a.ReadmePath == b.ReadmePath &&
         ga == gb;
}

}  // namespace

// Builds a new record for each candidate that is listed in changed_paths or has no stored row, and
// carries the others over from the store. A changed path that matches no candidate has no effect.
// The records are written together, and only if something differs.
Result<LiveUpdate> Service::RefreshChanged(const Context& ctx,
                                           const std::vector<std::string>& changed_paths) const {
  // Held from the first read to the write, so no other holder of this lock can change the rows
  // between comparison and upsert.
  std::lock_guard writing(*writes_);
  TRY(ctx.Err());

  const std::vector<scanner::Candidate> candidates = TRY(applyRules(ctx));
  const std::vector<project::Project> stored = TRY(store_.ListProjects(ctx));
  // Keys and pointers refer into stored, which must therefore stay unmodified while the map is in
  // use. The commit map below depends on stored_commits in the same way.
  std::unordered_map<std::string_view, const project::Project*> stored_by_path;
  for (const project::Project& p : stored) stored_by_path.emplace(p.Path, &p);
  const std::vector<storage::StoredCommit> stored_commits = TRY(store_.ListLastCommits(ctx));
  std::unordered_map<std::string_view, const storage::StoredCommit*> commit_by_path;
  for (const storage::StoredCommit& sc : stored_commits) commit_by_path.emplace(sc.Path, &sc);
  const std::unordered_set<std::string_view> changed(changed_paths.begin(), changed_paths.end());

  // Taken once, so all records built in this pass carry the same scan time.
  const Time now = Time::Now().UtcSeconds();
  LiveUpdate update;
  bool differs = false;
  std::vector<project::Project> records;
  records.reserve(candidates.size());
  std::unordered_set<std::string_view> found;
  for (const scanner::Candidate& c : candidates) {
    found.insert(c.Path);
    update.paths.push_back(c.Path);
    auto it = stored_by_path.find(c.Path);
    const project::Project* before = it == stored_by_path.end() ? nullptr : it->second;
    if (before == nullptr || changed.contains(c.Path)) {
      std::vector<std::string> log_lines;
      auto commit = commit_by_path.find(c.Path);
      project::Project built =
          BuildRecord(ctx, git_client_, c, before, commit == commit_by_path.end() ? nullptr : commit->second,
                      now, log_lines);
      for (const std::string& line : log_lines) log(line);
      update.inspected.push_back(c.Path);
      // The null test must come before the comparison, which dereferences before.
      differs = differs || before == nullptr || !sameScannedFields(built, *before);
      records.push_back(std::move(built));
      continue;
    }
    // Unchanged inside: the stored inspection stands, the folder facts are the scan's.
    project::Project kept = *before;
    kept.Name = c.Name;
    kept.RootName = c.RootName;
    kept.PrimaryType = c.PrimaryType;
    kept.LastModified = c.LastModified;
    // The copy already holds the stored markers. Without the clear, a stored list of one file
    // would become that file twice and count as a difference.
    kept.Markers.clear();
    for (const scanner::Marker& m : c.Markers) kept.Markers.push_back(m.File);
    differs = differs || !sameScannedFields(kept, *before);
    records.push_back(std::move(kept));
  }
  for (const project::Project& p : stored) {
    if (!found.contains(p.Path)) update.removed.push_back(p.Path);
  }
  // A path found twice (overlapping roots) is one row; the rescan stores it likewise.
  differs = differs || !update.removed.empty() || records.size() != stored.size();
  // BuildRecord returns a plain record and no error, so a cancellation during the loop is caught
  // here, before records from an interrupted inspection can be stored.
  if (ctx.Done()) return Fail(ctx.Err().error());
  if (differs) {
    // The list covers every current candidate, including the carried-over ones; removed paths are
    // merely absent from it. A failed write returns here, before stored is set.
    TRY(store_.UpsertProjects(ctx, records, storage::UserFields::kFromStoredRows));
    update.stored = true;
  }
  return update;
}

}  // namespace orvane::app
