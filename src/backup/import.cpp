/*
 * Wraps the base64 decoder and chains planning and applying into one call.
 */
#include "backup/import.h"

#include <utility>

#include "backup/base64.h"

namespace orvane::backup {

Result<std::string> DecodeBackupPayload(std::string_view payload) {
  std::optional<std::string> bytes = internal::base64Decode(payload);
  // This tests the optional, not the text: an empty payload decodes to an empty string and is no
  // error.
  if (!bytes) return Fail(std::string(kInvalidBackupPayload), ErrorKind::Invalid);
  return std::move(*bytes);
}

Result<ImportOutcome> ApplyBackup(const Context& ctx, const storage::Store& store, std::string_view document,
                                  const std::vector<std::string>& roots) {
  // A planning error returns here, before ApplyImport runs.
  const ImportPlan plan = TRY(PlanImport(ctx, store, document, roots));
  return ApplyImport(ctx, store, plan);
}

}  // namespace orvane::backup
