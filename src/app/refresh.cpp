// The rescan: rule application, building one record per project, and storing the list.
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/ordered_pool.h"
#include "app/record_build.h"
#include "app/service.h"
#include "base/path.h"
#include "base/terminal_text.h"
#include "platform/fs.h"
#include "project/signals.h"
#include "todo/todo.h"

namespace orvane::app {

namespace {

constexpr std::string_view kRuleIgnore = "ignore";
constexpr std::string_view kManualRootName = "Manual";
constexpr std::string_view kManualType = "manual";

// A record under construction together with the log lines its build wrote, so both can
// be handed on in record order whatever order the builds finish in.
struct BuiltRecord {
  project::Project record;
  std::vector<std::string> log_lines;
  bool skipped_for_cancel = false;  // the context had ended before the build started
  bool git_missing = false;         // git could not be found to inspect the repository
};

// The runner's answer when the program itself is not on PATH (the lookup failed, so
// the child never ran), as distinct from a project folder that vanished under the scan.
bool gitNotFound(const Error& err) {
  return err.Is(ErrorKind::StartError) &&
         err.Message().find("executable file not found") != std::string::npos;
}

std::vector<std::string> markerNames(const std::vector<scanner::Marker>& markers) {
  std::vector<std::string> names;
  names.reserve(markers.size());
  for (const scanner::Marker& m : markers) names.push_back(m.File);
  return names;
}

scanner::Candidate manualCandidate(const std::string& cleaned_path, const Time& modified) {
  scanner::Candidate c;
  c.RootName = kManualRootName;
  c.Path = cleaned_path;
  c.Name = scanner::NameFromPath(cleaned_path);
  c.PrimaryType = kManualType;
  c.LastModified = modified;
  return c;
}

void copyUserFields(const project::Project& from, project::Project& to) {
  to.State = from.State;
  to.Favorite = from.Favorite;
  to.Description = from.Description;
  to.Notes = from.Notes;
  to.Labels = from.Labels;
  to.LastOpenedAt = from.LastOpenedAt;
}

void copyGit(const git::Inspection& inspection, project::GitInfo& git) {
  git.IsRepo = inspection.status.IsRepo;
  git.Branch = inspection.status.Branch;
  git.Dirty = inspection.status.Dirty;
  git.Ahead = inspection.status.Ahead;
  git.Behind = inspection.status.Behind;
  if (inspection.commit) {
    git.LastCommitHash = inspection.commit->Hash;
    git.LastCommitSubject = inspection.commit->Subject;
    git.LastCommitAt = inspection.commit->Committed;
  }
}

// "orvane: <step> skipped for <path>: <error>" on one line: git's hints span several
// lines, and a folder name may hold terminal escapes or line breaks of its own.
std::string skipLine(std::string_view step, const std::string& path, const Error& err) {
  std::string line = "orvane: ";
  line.append(step).append(" skipped for ").append(VisibleText(path)).append(": ");
  line.append(VisibleText(OneLine(err.Message()))).append("\n");
  return line;
}

// Builds the record of one candidate; touches nothing shared, so builds of different
// candidates may run at the same time.
BuiltRecord buildRecord(const Context& ctx, const git::Client& git_client,
                        const scanner::Candidate& candidate, const project::Project* stored,
                        const storage::StoredCommit* stored_commit, const Time& now) {
  BuiltRecord built;
  project::Project& p = built.record;
  p.State = project::kStateActive;
  p.ID = project::IDFromPath(candidate.Path);
  p.Name = candidate.Name;
  p.RootName = candidate.RootName;
  p.Path = candidate.Path;
  p.PrimaryType = candidate.PrimaryType;
  p.LastModified = candidate.LastModified;
  p.Markers = markerNames(candidate.Markers);
  p.LastScannedAt = now;
  if (stored != nullptr) copyUserFields(*stored, p);

  p.MiseTools = project::DiscoverMiseTools(p.Path);
  p.ComposeFiles = project::DiscoverComposeFiles(p.Path);
  p.Ports = project::DiscoverPorts(p.Path);

  // A folder that no git could take for a repository gets git's own answer, the zero
  // summary, without starting git: a large share of a workspace is such folders.
  if (!git::OutsideAnyRepository(p.Path)) {
    // The commit the last rescan stored: when HEAD still points at it, git log is not
    // run again.
    std::optional<git::Commit> known;
    if (stored_commit != nullptr) {
      known = git::Commit{stored_commit->Hash, stored_commit->Subject, stored_commit->Committed};
    }
    if (auto inspection = git_client.Inspect(ctx, p.Path, known); inspection) {
      copyGit(*inspection, p.Git);
    } else {
      built.git_missing = gitNotFound(inspection.error());
      built.log_lines.push_back(skipLine("git inspect", p.Path, inspection.error()));
    }
  }

  if (auto todo_file = todo::Resolve(p.Path); !todo_file) {
    built.log_lines.push_back(skipLine("todo resolve", p.Path, todo_file.error()));
  } else if (todo_file->found) {
    p.TodoPath = todo_file->path;
  }

  const std::string readme = path::Join(p.Path, "README.md");
  if (fs::Stat(readme)) p.ReadmePath = readme;
  return built;
}

}  // namespace

Result<std::vector<scanner::Candidate>> Service::applyRules(const Context& ctx) const {
  std::vector<scanner::Candidate> candidates = TRY(scanner_.Scan(roots_));
  if (!store_.Available()) return candidates;

  const std::vector<project::ScannerRule> rules = TRY(store_.ListScannerRules(ctx));
  if (rules.empty()) return candidates;

  std::unordered_set<std::string> scanned;
  for (const scanner::Candidate& c : candidates) scanned.insert(path::Clean(c.Path));

  std::unordered_set<std::string> ignored;
  std::vector<scanner::Candidate> manual;
  for (const project::ScannerRule& rule : rules) {
    std::string cleaned = path::Clean(rule.Path);
    if (rule.Kind == kRuleIgnore) {
      ignored.insert(std::move(cleaned));
      continue;
    }
    if (scanned.contains(cleaned)) continue;
    // A manual rule for a path that is gone or is no directory contributes nothing.
    if (auto info = fs::Stat(cleaned); info && info->is_dir) {
      manual.push_back(manualCandidate(cleaned, info->modified));
    }
  }

  std::vector<scanner::Candidate> kept;
  kept.reserve(candidates.size() + manual.size());
  for (auto* list : {&candidates, &manual}) {
    for (scanner::Candidate& c : *list) {
      // Exact match only: an ignore rule removes the project at that path, not the
      // projects below it.
      if (!ignored.contains(path::Clean(c.Path))) kept.push_back(std::move(c));
    }
  }
  return kept;
}

Result<std::vector<scanner::Candidate>> Service::PreviewScan(const Context& ctx) const {
  return applyRules(ctx);
}

Result<std::vector<project::Project>> Service::refreshNow(const Context& ctx,
                                                          const RecordObserver& on_record) const {
  // The tracker hears of every end, failures included, so no page shows a rescan that
  // is over as running.
  tracker_->Begin();
  bool git_missing = false;
  struct EndTracking {
    RescanTracker& tracker;
    const bool& git_missing;
    ~EndTracking() { tracker.End(git_missing); }
  } end_tracking{*tracker_, git_missing};

  const std::vector<scanner::Candidate> candidates = TRY(applyRules(ctx));
  tracker_->SetTotal(candidates.size());

  const std::vector<project::Project> stored = TRY(store_.ListProjects(ctx));
  std::unordered_map<std::string_view, const project::Project*> stored_by_path;
  for (const project::Project& p : stored) stored_by_path.emplace(p.Path, &p);
  const std::vector<storage::StoredCommit> stored_commits = TRY(store_.ListLastCommits(ctx));
  std::unordered_map<std::string_view, const storage::StoredCommit*> commit_by_path;
  for (const storage::StoredCommit& c : stored_commits) commit_by_path.emplace(c.Path, &c);

  // The store keeps whole seconds; the returned records carry the same value.
  const Time now = Time::Now().UtcSeconds();

  std::vector<BuiltRecord> built(candidates.size());
  bool canceled = false;
  RunOrdered(
      candidates.size(), inspect_workers_,
      [&](size_t i) {
        if (ctx.Done()) {
          built[i].skipped_for_cancel = true;
          return;
        }
        auto it = stored_by_path.find(candidates[i].Path);
        auto commit = commit_by_path.find(candidates[i].Path);
        built[i] =
            buildRecord(ctx, git_client_, candidates[i], it == stored_by_path.end() ? nullptr : it->second,
                        commit == commit_by_path.end() ? nullptr : commit->second, now);
      },
      [&](size_t i) {
        if (canceled || built[i].skipped_for_cancel) {
          canceled = true;
          return;
        }
        for (const std::string& line : built[i].log_lines) log(line);
        git_missing = git_missing || built[i].git_missing;
        tracker_->Advance();
        if (on_record) on_record(built[i].record);
      });
  if (canceled) {
    // A context that has ended stays ended, so Err() reports why.
    Status alive = ctx.Err();
    return Fail(alive ? Error("context canceled", ErrorKind::Canceled) : alive.error());
  }

  std::vector<project::Project> records;
  records.reserve(built.size());
  for (BuiltRecord& b : built) records.push_back(std::move(b.record));

  // The user fields come from the stored rows inside the upsert's own transaction, so
  // an edit committed while this rescan ran is not overwritten with what was read above.
  TRY(store_.UpsertProjects(ctx, records, storage::UserFields::kFromStoredRows));
  return records;
}

}  // namespace orvane::app

namespace orvane::app {

project::Project BuildRecord(const Context& ctx, const git::Client& git_client,
                             const scanner::Candidate& candidate, const project::Project* stored,
                             const storage::StoredCommit* stored_commit, const Time& now,
                             std::vector<std::string>& log_lines) {
  BuiltRecord built = buildRecord(ctx, git_client, candidate, stored, stored_commit, now);
  for (std::string& line : built.log_lines) log_lines.push_back(std::move(line));
  return std::move(built.record);
}

}  // namespace orvane::app
