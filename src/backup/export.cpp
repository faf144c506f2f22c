/*
 * Collects the five listings into one payload and passes it to encodeBackup.
 */
#include "backup/export.h"

#include <utility>

#include "backup/encode.h"
#include "backup/payload.h"

namespace orvane::backup {

Result<std::string> ExportBackup(const Context& ctx, const ProjectLister& list_projects,
                                 const storage::Store& store, const Time& exported_at) {
  internal::backupPayload payload;
  payload.Version = internal::kBackupVersion;
  payload.ExportedAt = exported_at;
  // Each TRY returns at the first error, so when the project lister fails the store is not asked
  // for the rest.
  payload.Projects = TRY(list_projects(ctx));
  payload.Collections = TRY(store.ListCollections(ctx));
  payload.Snapshots = TRY(store.ListSnapshots(ctx));
  payload.ScannerRules = TRY(store.ListScannerRules(ctx));
  payload.Dependencies = TRY(store.ListDependencies(ctx));
  return internal::encodeBackup(payload);
}

}  // namespace orvane::backup
