// ApplyImport: the plan the user confirmed, written step by step.
#include <optional>
#include <string>
#include <utility>

#include "backup/import.h"
#include "base/strings.h"
#include "base/utf8.h"

namespace orvane::backup {

namespace {

// Tallies what happened to each entry: written, refused by the store, or failed.
class stepLog {
 public:
  // Notes the outcome of one store call for the entry described by what. A refusal of
  // the entry itself (invalid input, a value over its limit, a record that is not
  // there or already exists) skips the entry; anything else is a failed step.
  void note(const Status& status, std::string_view what) {
    // A Status that tests true counts one successful store call, not one plan entry, so an entry
    // that needs several calls can raise Applied several times.
    if (status) {
      ++outcome_.Applied;
      return;
    }
    const Error& err = status.error();
    if (err.Is(ErrorKind::Invalid) || err.Is(ErrorKind::TooLarge) || err.Is(ErrorKind::NotFound) ||
        err.Is(ErrorKind::Conflict)) {
      // The store's own message becomes the reason, so a refusal found only while writing reads
      // like one the plan already knew.
      skip(what, err.Message());
      return;
    }
    fail(err);
  }
  // The counter and the message list grow together. ApplyImport relies on this when it takes
  // Errors.front() after testing FailedSteps.
  void fail(const Error& err) {
    ++outcome_.FailedSteps;
    outcome_.Errors.push_back(err.Message());
  }
  void skip(std::string_view what, std::string_view reason) {
    outcome_.Skipped.push_back(std::string(what) + ": " + std::string(reason));
  }

  // Hands out a reference to the member, so it is valid only while the log lives; ApplyImport
  // moves the outcome out at its end.
  ImportOutcome& outcome() { return outcome_; }

 private:
  ImportOutcome outcome_;
};

std::string quoted(std::string_view text) { return "„" + std::string(text) + "“"; }

// Puts commas between labels only: {"x", "y"} becomes "x,y", and an empty list gives an empty
// string.
std::string joinLabels(const std::vector<std::string>& labels) {
  std::string joined;
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) joined += ',';
    joined += labels[i];
  }
  return joined;
}

// Makes one store call per entry that is not skipped. A refusal or failure is noted and the loop
// goes on, so one bad project does not hold up the rest.
void applyProjects(const Context& ctx, const storage::Store& store, const ImportPlan& plan, stepLog& log) {
  for (const PlannedProject& entry : plan.Projects) {
    const std::string what = "Projekt " + quoted(entry.ID);
    if (entry.Action == Change::kSkip) {
      log.skip(what, entry.Reason);
      continue;
    }
    // Only the user's words travel; favourite, state and the scanned fields stay local.
    log.note(
        store.SetProjectMetadata(ctx, entry.ID, entry.Description, entry.Notes, joinLabels(entry.Labels)),
        what);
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

// Creates, colours and fills collections, with every store call noted by itself. A new collection
// with a colour and two members adds 1 + 1 + 2 = 4 to Applied when all calls succeed.
void applyCollections(const Context& ctx, const storage::Store& store, const ImportPlan& plan, stepLog& log) {
  for (const PlannedCollection& entry : plan.Collections) {
    const std::string what = "Projektmappe " + quoted(entry.Name);
    if (entry.Action == Change::kSkip) {
      log.skip(what, entry.Reason);
      continue;
    }
    if (entry.Action == Change::kAdd) {
      Status created = store.CreateCollection(ctx, entry.Name);
      log.note(created, what);
      // Leaves the entry when creation did not succeed. Going on after a conflict would let the
      // lookup below find the existing collection and recolour or fill it.
      if (!created) continue;
    }
    // A reason on an entry that is not skipped still lands in Skipped, so the whole import is
    // reported as partial even if the calls below succeed.
    if (!entry.Reason.empty()) log.skip(what, entry.Reason);  // applied in part
    if (!entry.ColorApplied && !entry.MembersAssigned) continue;
    // CreateCollection returns only a Status, so the ID must be looked up by name. The list is
    // read again for each entry, after any creation, so that it can contain the new collection.
    Result<std::vector<project::Collection>> collections = store.ListCollections(ctx);
    if (!collections) {
      log.fail(collections.error());
      continue;
    }
    // Trimming and ignoring case let a planned " Work " find a stored "work".
    std::optional<project::Collection> target = findByName(*collections, TrimSpace(entry.Name));
    if (!target) {
      // The plan was made earlier, so a collection it meant to update may be gone by now. That
      // counts as a skipped entry, not as a failed step.
      log.skip(what, "nicht mehr vorhanden");
      continue;
    }
    // The stored name stays.
    if (entry.ColorApplied)
      log.note(store.UpdateCollection(ctx, target->ID, target->Name, entry.Color), what);
    if (!entry.MembersAssigned) continue;
    // Members are assigned one at a time, and the arrow in the label names the project, so a
    // refused one is listed alone while the others are still assigned.
    for (const std::string& project_id : entry.ProjectIDs) {
      log.note(store.AssignProjectCollection(ctx, project_id, target->ID), what + " ← " + quoted(project_id));
    }
  }
}

// Unlike rules and dependencies, snapshots have no unchanged case here: each entry that is not
// skipped is created.
void applySnapshots(const Context& ctx, const storage::Store& store, const ImportPlan& plan, stepLog& log) {
  for (const PlannedSnapshot& entry : plan.Snapshots) {
    const std::string what = "Snapshot " + quoted(entry.Name);
    if (entry.Action == Change::kSkip) {
      log.skip(what, entry.Reason);
      continue;
    }
    log.note(store.CreateSnapshot(ctx, entry.Name, entry.ProjectIDs), what);
  }
}

void applyRules(const Context& ctx, const storage::Store& store, const ImportPlan& plan, stepLog& log) {
  for (const PlannedRule& entry : plan.ScannerRules) {
    const std::string what = "Scanner-Regel " + quoted(entry.Path);
    if (entry.Action == Change::kSkip) {
      log.skip(what, entry.Reason);
      continue;
    }
    // Unchanged rules count neither as applied nor as skipped, so a plan holding nothing else ends
    // in the "keine Änderungen" outcome.
    if (entry.Action == Change::kUnchanged) continue;
    log.note(store.SetScannerRule(ctx, entry.Path, entry.Kind), what);
  }
}

void applyDependencies(const Context& ctx, const storage::Store& store, const ImportPlan& plan,
                       stepLog& log) {
  for (const PlannedDependency& entry : plan.Dependencies) {
    const std::string what =
        "Abhängigkeit " + quoted(entry.ProjectID) + " → " + quoted(entry.DependsOnProjectID);
    if (entry.Action == Change::kSkip) {
      log.skip(what, entry.Reason);
      continue;
    }
    if (entry.Action == Change::kUnchanged) continue;
    log.note(store.SetDependency(ctx, entry.ProjectID, entry.DependsOnProjectID), what);
  }
}

// The line feed goes before each line, so the result can be appended straight to a heading: {"a",
// "b"} gives "\na\nb", and an empty list adds nothing.
std::string joinLines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) joined += "\n" + line;
  return joined;
}

}  // namespace

// Runs the five groups in a fixed order, then derives the flash message and the event from the
// tally. A failed step does not stop later ones, and nothing in this function takes back what was
// already written.
ImportOutcome ApplyImport(const Context& ctx, const storage::Store& store, const ImportPlan& plan) {
  stepLog log;
  applyProjects(ctx, store, plan, log);
  applyCollections(ctx, store, plan, log);
  applySnapshots(ctx, store, plan, log);
  applyRules(ctx, store, plan, log);
  applyDependencies(ctx, store, plan, log);

  ImportOutcome& outcome = log.outcome();
  const int skipped = static_cast<int>(outcome.Skipped.size());
  // One failure or skip is enough for the partial result, however many calls succeeded. With 1
  // failed step and 2 skips the text ends in "1 Schritte fehlgeschlagen, 2 Einträge übersprungen".
  if (outcome.FailedSteps > 0 || skipped > 0) {
    std::string parts;
    if (outcome.FailedSteps > 0) parts = std::to_string(outcome.FailedSteps) + " Schritte fehlgeschlagen";
    if (skipped > 0) {
      if (!parts.empty()) parts += ", ";
      parts += std::to_string(skipped) + " Einträge übersprungen";
    }
    outcome.FlashKind = "error";
    outcome.FlashText = "Backup teilweise importiert: " + parts;
    // The flash kind is "error" either way, but the event is not: failed steps give an "error"
    // event with the first message, while skips alone give a "warning" that lists them all.
    if (outcome.FailedSteps > 0) {
      (void)store.AddEvent(ctx, "error", "Orvane-" + outcome.FlashText + "\n" + outcome.Errors.front());
    } else {
      (void)store.AddEvent(ctx, "warning", "Orvane-" + outcome.FlashText + joinLines(outcome.Skipped));
    }
  } else if (outcome.Applied == 0) {
    // Reached when nothing was written, skipped or failed: the plan was empty, or its entries had
    // nothing to change.
    outcome.FlashKind = "info";
    outcome.FlashText = "Backup enthielt keine Änderungen";
    (void)store.AddEvent(ctx, "info", "Orvane-Backup importiert: keine Änderungen");
  } else {
    outcome.FlashKind = "success";
    outcome.FlashText = "Backup importiert";
    (void)store.AddEvent(ctx, "info", "Orvane-Backup importiert");
  }
  // outcome is a reference into log, so a plain return would copy the strings and lists; log is
  // not used after this.
  return std::move(outcome);
}

}  // namespace orvane::backup
