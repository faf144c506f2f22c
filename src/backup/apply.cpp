#include "backup/apply.h"

#include <optional>
#include <string>
#include <utility>

#include "base/utf8.h"

namespace orvane::backup::internal {

namespace {

// Tallies the store operations that failed for a reason the import does not mean to
// skip over.
class stepLog {
 public:
  // Counts err unless it is a refusal of the entry itself: invalid input (a bad name,
  // colour, rule or dependency), a value over its limit, a record that is not there, or
  // a record that already exists. Those are the entries the import skips on purpose.
  void note(const Status& status) {
    if (status) return;
    const Error& err = status.error();
    if (err.Is(ErrorKind::Invalid) || err.Is(ErrorKind::TooLarge) || err.Is(ErrorKind::NotFound) ||
        err.Is(ErrorKind::Conflict)) {
      return;
    }
    ++outcome_.FailedSteps;
    outcome_.Errors.push_back(err.Message());
  }
  void noteFailure(const Error& err) { note(Status(std::unexpected(err))); }

  ImportOutcome& outcome() { return outcome_; }

 private:
  ImportOutcome outcome_;
};

std::string joinLabels(const std::vector<std::string>& labels) {
  std::string joined;
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) joined += ',';
    joined += labels[i];
  }
  return joined;
}

void applyProjects(const Context& ctx, const storage::Store& store, const backupPayload& payload, stepLog& log) {
  for (const project::Project& entry : payload.Projects) {
    Result<std::optional<project::Project>> stored = store.GetProject(ctx, entry.ID);
    if (!stored) {
      log.noteFailure(stored.error());
      continue;
    }
    if (!stored->has_value()) continue;  // another machine's project: nothing to update
    // Only the user's words travel; favourite, state and the scanned fields stay local.
    log.note(store.SetProjectMetadata(ctx, entry.ID, entry.Description, entry.Notes, joinLabels(entry.Labels)));
  }
}

// The first collection, in collection order, whose name equals name ignoring letter case.
std::optional<project::Collection> findByName(const std::vector<project::Collection>& collections,
                                              std::string_view name) {
  const std::string folded = utf8::Lower(name);
  for (const project::Collection& c : collections) {
    if (utf8::Lower(c.Name) == folded) return c;
  }
  return std::nullopt;
}

void applyCollections(const Context& ctx, const storage::Store& store, const backupPayload& payload, stepLog& log) {
  for (const project::Collection& entry : payload.Collections) {
    // Refused harmlessly when the name exists (Conflict) or is empty or too long.
    log.note(store.CreateCollection(ctx, entry.Name));
    Result<std::vector<project::Collection>> collections = store.ListCollections(ctx);
    if (!collections) {
      log.noteFailure(collections.error());
      continue;
    }
    // Looked up by the name as written, untrimmed: an entry whose name the store had to
    // trim is not found and skipped.
    std::optional<project::Collection> target = findByName(*collections, entry.Name);
    if (!target) continue;
    // The stored name stays; an invalid colour is refused and leaves the colour as it was.
    log.note(store.UpdateCollection(ctx, target->ID, target->Name, entry.Color));
    for (const std::string& project_id : entry.ProjectIDs) {
      log.note(store.AssignProjectCollection(ctx, project_id, target->ID));
    }
  }
}

}  // namespace

ImportOutcome applyBackup(const Context& ctx, const storage::Store& store, const backupPayload& payload) {
  stepLog log;
  applyProjects(ctx, store, payload, log);
  applyCollections(ctx, store, payload, log);
  for (const project::Snapshot& entry : payload.Snapshots) {
    log.note(store.CreateSnapshot(ctx, entry.Name, entry.ProjectIDs));
  }
  for (const project::ScannerRule& entry : payload.ScannerRules) {
    log.note(store.SetScannerRule(ctx, entry.Path, entry.Kind));
  }
  for (const project::Dependency& entry : payload.Dependencies) {
    log.note(store.SetDependency(ctx, entry.ProjectID, entry.DependsOnProjectID));
  }

  ImportOutcome& outcome = log.outcome();
  if (outcome.FailedSteps == 0) {
    outcome.FlashKind = "success";
    outcome.FlashText = "Backup importiert";
    (void)store.AddEvent(ctx, "info", "Orvane-Backup importiert");
  } else {
    outcome.FlashKind = "error";
    outcome.FlashText = "Backup teilweise importiert: " + std::to_string(outcome.FailedSteps) + " Schritte fehlgeschlagen";
    (void)store.AddEvent(ctx, "error", "Orvane-" + outcome.FlashText + "\n" + outcome.Errors.front());
  }
  return std::move(outcome);
}

}  // namespace orvane::backup::internal
