// Importing a backup document: the preview a user sees first, and the applying of the
// document once they confirm it. Importing never creates or removes projects and never
// touches project files: it replaces description, notes and labels of projects the
// store knows, creates or updates collections and their memberships, and adds
// snapshots, scanner rules and dependencies.
//
// The handler's steps, with the texts of its 400 answers:
//   a non-empty form value "payload"  DecodeBackupPayload      "invalid backup payload"
//   else the multipart upload         (read by the transport)  "invalid upload",
//                                                              "backup file missing",
//                                                              "read backup"
//   then, with mode "apply"           ApplyBackup              "unsupported or invalid backup"
//   or else                           PreviewImport            "unsupported or invalid backup"
// A document is validated whole before anything is written, so a faulty one is never
// half-applied.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "storage/store.h"

namespace orvane::backup {

// The most bytes of an uploaded backup file that are read; a longer document is cut
// there and then refused as invalid.
inline constexpr size_t kMaxBackupUpload = 5 * 1024 * 1024;
// What the multipart parser may hold in memory for the upload form.
inline constexpr size_t kMaxBackupMultipartMemory = 6 * 1024 * 1024;
// The largest URL-encoded body read as the confirming form: room for the base64 text of
// a 5 MiB document. A larger body is not read as a form ("payload" counts as empty).
inline constexpr size_t kMaxBackupFormBody = 10 * 1024 * 1024;

inline constexpr std::string_view kInvalidBackupPayload = "invalid backup payload";
inline constexpr std::string_view kInvalidUpload = "invalid upload";
inline constexpr std::string_view kBackupFileMissing = "backup file missing";
inline constexpr std::string_view kReadBackup = "read backup";
inline constexpr std::string_view kInvalidBackup = "unsupported or invalid backup";

// The value of the confirming form's "mode" field that applies instead of previewing.
inline constexpr std::string_view kApplyMode = "apply";

// The document bytes of a "payload" form value (standard base64 with fill characters).
// Fails with "invalid backup payload" (ErrorKind::Invalid).
[[nodiscard]] Result<std::string> DecodeBackupPayload(std::string_view payload);

// What the preview page shows: the entry counts of the document, and the document
// itself as standard base64 (exactly the bytes received) for the confirming form's
// hidden field "payload".
struct ImportPreview {
  size_t Projects = 0;
  size_t Collections = 0;
  size_t Snapshots = 0;
  size_t ScannerRules = 0;
  size_t Dependencies = 0;
  std::string Payload;
};

// Decodes document and counts its entries. Fails with "unsupported or invalid backup".
[[nodiscard]] Result<ImportPreview> PreviewImport(std::string_view document);

// The outcome of applying a document: what the handler redirects with (to
// "/operations") and the counts behind it.
struct ImportOutcome {
  // Store operations that failed for another reason than the entries the import means
  // to skip (a database error, a store that is closed or absent).
  int FailedSteps = 0;
  // The texts of those failures, in the order they happened.
  std::vector<std::string> Errors;
  // The flash: "success" with "Backup importiert", or, when any step failed, "error"
  // with "Backup teilweise importiert: <n> Schritte fehlgeschlagen".
  std::string FlashKind;
  std::string FlashText;
};

// Decodes document and, when it is valid, applies it to the store in this order, each
// step committing on its own: project metadata (for ids the store has; entries with a
// too long description or notes skipped), collections (created when missing, found
// again by name ignoring letter case, recoloured when the colour is valid, members
// assigned), snapshots (always added anew), scanner rules, dependencies. Entries the
// import means to skip (an unknown project id, an existing collection name, an invalid
// name, colour, rule or dependency, a pair that exists) are skipped silently; any other
// failed store operation is counted and the import goes on. Finally records the event
// "Orvane-Backup importiert" (level "info"), or, when steps failed, the flash text and
// the first failure (level "error"). Fails, with nothing written, only with "unsupported
// or invalid backup".
[[nodiscard]] Result<ImportOutcome> ApplyBackup(const Context& ctx, const storage::Store& store,
                                                std::string_view document);

}  // namespace orvane::backup
