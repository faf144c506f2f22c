#include "backup/export.h"

#include <utility>

#include "backup/encode.h"
#include "backup/payload.h"

namespace orvane::backup {

Result<std::string> ExportBackup(const Context& ctx, const ProjectLister& list_projects, const storage::Store& store,
                                 const Time& exported_at) {
  internal::backupPayload payload;
  payload.Version = internal::kBackupVersion;
  payload.Projects = TRY(list_projects(ctx));
  payload.Collections = TRY(store.ListCollections(ctx));
  payload.Snapshots = TRY(store.ListSnapshots(ctx));
  payload.ScannerRules = TRY(store.ListScannerRules(ctx));
  payload.Dependencies = TRY(store.ListDependencies(ctx));
  return internal::encodeBackup(payload, exported_at);
}

Result<std::string> ExportBackup(const Context& ctx, const app::Service& service, const storage::Store& store,
                                 const Time& exported_at) {
  return ExportBackup(
      ctx, [&service](const Context& c) { return service.List(c); }, store, exported_at);
}

}  // namespace orvane::backup
