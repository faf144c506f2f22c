// Exporting the backup document: the catalogue, collections, snapshots, scanner rules
// and dependencies (everything but the event log) as one JSON file to download.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "project/model.h"
#include "storage/store.h"

namespace orvane::backup {

inline constexpr std::string_view kBackupContentType = "application/json";
inline constexpr std::string_view kBackupContentDisposition = "attachment; filename=\"orvane-backup.json\"";

// Lists the catalogue, as the project service does.
using ProjectLister = std::function<Result<std::vector<project::Project>>(const Context&)>;

// The document: the projects of list_projects, then the store's collections,
// snapshots, scanner rules and dependencies, with "exported_at" the given time. When
// any listing fails, its error comes back and no document is made: a backup that
// silently lacked a part would look complete.
[[nodiscard]] Result<std::string> ExportBackup(const Context& ctx, const ProjectLister& list_projects,
                                               const storage::Store& store,
                                               const Time& exported_at = Time::Now());

}  // namespace orvane::backup
