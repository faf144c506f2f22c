// The backup document: the catalogue and everything the user added to it (all but the
// event log), as one JSON object. Written by the export, read back by the import.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "project/model.h"

namespace orvane::backup {

// The largest document read, in bytes: an uploaded file is cut there (and a longer
// document then fails to decode), and the confirming form carries no more.
inline constexpr size_t kMaxBackupSize = 5 * 1024 * 1024;

inline constexpr std::string_view kInvalidBackup = "unsupported or invalid backup";

}  // namespace orvane::backup

namespace orvane::backup::internal {

// The decoded document. "exported_at" is written by the export; no step of the import
// uses it.
struct backupPayload {
  int64_t Version = 0;  // 1 for every document this system writes or accepts
  Time ExportedAt;
  std::vector<project::Project> Projects;
  std::vector<project::Collection> Collections;
  std::vector<project::Snapshot> Snapshots;
  std::vector<project::ScannerRule> ScannerRules;
  std::vector<project::Dependency> Dependencies;

  friend bool operator==(const backupPayload&, const backupPayload&) = default;
};

inline constexpr int64_t kBackupVersion = 1;

}  // namespace orvane::backup::internal
