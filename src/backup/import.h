// Importing a backup document: the plan a user sees first (every entry and what the
// import would do with it), and the applying of that plan once they confirm it.
// Importing never creates or removes projects and never touches project files: it
// replaces description, notes and labels of projects the store knows, creates or
// updates collections and their memberships, and adds snapshots, scanner rules and
// dependencies.
//
// The handler's steps, with the texts of its 400 answers:
//   a non-empty form value "payload"  DecodeBackupPayload      "invalid backup payload"
//   else the multipart upload         (read by the transport)  "invalid upload",
//                                                              "backup file missing",
//                                                              "read backup"
//   then                              PlanImport               "unsupported or invalid backup"
//   with mode "apply" and the digest of the plan shown: ApplyImport; else the preview.
// A document is validated whole before anything is written, so a faulty one is never
// half-applied; and a plan is applied only as it was shown: when the store changed in
// between, the digest differs and the preview is shown again.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "backup/payload.h"
#include "base/context.h"
#include "base/error.h"
#include "storage/store.h"

namespace orvane::backup {

inline constexpr std::string_view kInvalidBackupPayload = "invalid backup payload";
inline constexpr std::string_view kInvalidUpload = "invalid upload";
inline constexpr std::string_view kBackupFileMissing = "backup file missing";
inline constexpr std::string_view kReadBackup = "read backup";

// The value of the confirming form's "mode" field that applies instead of previewing.
inline constexpr std::string_view kApplyMode = "apply";

// The document bytes of a "payload" form value (standard base64 with fill characters).
// Fails with "invalid backup payload" (ErrorKind::Invalid).
[[nodiscard]] Result<std::string> DecodeBackupPayload(std::string_view payload);

// What the import does with one entry.
enum class Change {
  kAdd,        // a new record (a snapshot, a collection, a rule, a dependency)
  kUpdate,     // an existing record gets the entry's values
  kUnchanged,  // the record exists as the entry says; nothing is written
  kSkip,       // not applied; Reason says why
};

// One entry of the document as the import would apply it. Texts are the entry's own;
// Reason (German, for the page and the closing report) is set for kSkip and for entries
// applied only in part.
struct PlannedProject {
  std::string ID;
  std::string Path;  // the stored project's path; empty when the store has none
  std::string Description;
  std::string Notes;
  std::vector<std::string> Labels;
  Change Action = Change::kSkip;
  std::string Reason;
};

struct PlannedCollection {
  std::string Name;
  std::string Color;
  bool ColorApplied = false;
  std::vector<std::string> ProjectIDs;
  bool MembersAssigned = false;
  Change Action = Change::kSkip;
  std::string Reason;
};

struct PlannedSnapshot {
  std::string Name;
  std::vector<std::string> ProjectIDs;
  Change Action = Change::kSkip;
  std::string Reason;
};

struct PlannedRule {
  std::string Path;  // cleaned by the host's path rules, as the store keeps it
  std::string Kind;
  // Not inside any configured root: a "manual" rule there makes an arbitrary folder a
  // project whose files the editor can then read and write.
  bool OutsideRoots = false;
  Change Action = Change::kSkip;
  std::string Reason;
};

struct PlannedDependency {
  std::string ProjectID;
  std::string DependsOnProjectID;
  Change Action = Change::kSkip;
  std::string Reason;
};

// The whole import as it would run against the store at the time it was planned.
struct ImportPlan {
  std::vector<PlannedProject> Projects;
  std::vector<PlannedCollection> Collections;
  std::vector<PlannedSnapshot> Snapshots;
  std::vector<PlannedRule> ScannerRules;
  std::vector<PlannedDependency> Dependencies;
  // The paths of the projects the store knows, by id, to name the ids the entries hold.
  std::map<std::string, std::string, std::less<>> ProjectPaths;
  // The document as standard base64 (exactly the bytes received), for the confirming
  // form's hidden field "payload".
  std::string Payload;
  // A digest (hexadecimal) of every entry and its planned change: the confirming form
  // sends it back, and the import applies only a plan with the same digest.
  std::string Digest;
};

// Decodes document and plans each entry against the store. roots are the configured
// root folders; rule paths outside all of them are marked. Entries are skipped, with a
// reason, when they name a project the store does not know (project metadata), hold a
// text the pages' forms would refuse (a control character such as NUL, ESC or BEL, a
// C1 character, a bidirectional formatting character, or a line break or tab outside
// description and notes), or would be refused by the store (a name empty or over 80
// characters, a description over 500 or notes over 5000 characters, a rule kind other
// than "manual" or "ignore", a dependency of a project on itself). Fails with
// "unsupported or invalid backup" for a document that does not decode, or with the
// store's error when the stored records cannot be listed (nothing is written).
[[nodiscard]] Result<ImportPlan> PlanImport(const Context& ctx, const storage::Store& store,
                                            std::string_view document, const std::vector<std::string>& roots);

// The outcome of applying a plan: what the handler redirects with (to "/operations")
// and the counts behind it.
struct ImportOutcome {
  // Store operations that failed for a reason other than a refusal of the entry (a
  // database error, a store that is closed or absent).
  int FailedSteps = 0;
  // The texts of those failures, in the order they happened.
  std::vector<std::string> Errors;
  // Entries not applied, in whole or in part: those the plan skips, and those the store
  // refused when applied. One German line each.
  std::vector<std::string> Skipped;
  // Records written.
  int Applied = 0;
  // The flash: "success" with "Backup importiert" when every entry was applied; "error"
  // with "Backup teilweise importiert: " and "<n> Schritte fehlgeschlagen" and/or "<m>
  // Einträge übersprungen" when steps failed or entries were skipped; "info" with
  // "Backup enthielt keine Änderungen" when there was nothing to write.
  std::string FlashKind;
  std::string FlashText;
};

// Applies plan in this order, each step committing on its own: project metadata,
// collections (created when missing, recoloured when the colour is valid, members
// assigned), snapshots (always added anew), scanner rules, dependencies. Skipped
// entries are not touched. Records the event "Orvane-Backup importiert" (level "info"),
// or the flash text with the first failure (level "error") or the skipped entries
// (level "warning").
ImportOutcome ApplyImport(const Context& ctx, const storage::Store& store, const ImportPlan& plan);

// PlanImport then ApplyImport, for callers that show no preview (tests, benchmarks).
[[nodiscard]] Result<ImportOutcome> ApplyBackup(const Context& ctx, const storage::Store& store,
                                                std::string_view document,
                                                const std::vector<std::string>& roots = {});

}  // namespace orvane::backup
