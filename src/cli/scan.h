// The `scan` command: one rescan of all configured roots, a report block per project on
// standard output, the result stored in the database.
#pragma once

#include <cstddef>
#include <string>

#include "base/error.h"

namespace orvane::cli {

struct ScanOptions {
  // Projects inspected at once; 0 picks the default for this machine. Output and stored
  // result are the same for every value.
  size_t inspect_workers = 0;
};

// Loads the configuration at config_path (empty: the default path), opens the store
// (none for an empty database path), builds the project records as the project
// service's rescan does, prints each record's block as soon as it and all before it are
// built, stores the list (removing projects no longer found) and closes the store.
// Per-project skip lines go to standard error. Fails with the configuration's, the
// store's, the scan's or the upsert's error; nothing is stored then.
[[nodiscard]] Status runScan(const std::string& config_path, const ScanOptions& options = {});

}  // namespace orvane::cli
