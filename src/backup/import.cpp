#include "backup/import.h"

#include <utility>

#include "backup/apply.h"
#include "backup/base64.h"
#include "backup/decode.h"

namespace orvane::backup {

Result<std::string> DecodeBackupPayload(std::string_view payload) {
  std::optional<std::string> bytes = internal::base64Decode(payload);
  if (!bytes) return Fail(std::string(kInvalidBackupPayload), ErrorKind::Invalid);
  return std::move(*bytes);
}

Result<ImportPreview> PreviewImport(std::string_view document) {
  const internal::backupPayload payload = TRY(internal::decodeBackup(document));
  ImportPreview preview;
  preview.Projects = payload.Projects.size();
  preview.Collections = payload.Collections.size();
  preview.Snapshots = payload.Snapshots.size();
  preview.ScannerRules = payload.ScannerRules.size();
  preview.Dependencies = payload.Dependencies.size();
  preview.Payload = internal::base64Encode(document);
  return preview;
}

Result<ImportOutcome> ApplyBackup(const Context& ctx, const storage::Store& store, std::string_view document) {
  const internal::backupPayload payload = TRY(internal::decodeBackup(document));
  return internal::applyBackup(ctx, store, payload);
}

}  // namespace orvane::backup
