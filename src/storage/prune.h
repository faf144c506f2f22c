// Removal of the projects that a rescan did not find again, inside the upsert's
// transaction.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "storage/connection_pool.h"

namespace orvane::storage {

namespace internal {

// The statement text "<prefix> NOT IN (...)" where the kept ids come from the
// connection's temporary table of the batch. Reading them from a table rather than
// binding one parameter per id keeps the prune free of SQLite's limit on bound
// parameters, so a catalogue of any size can be upserted.
std::string notInClause(std::string_view prefix);

}  // namespace internal

// Deletes the memberships, labels, git summaries and rows of every project whose id
// is not in kept_ids (everything when kept_ids is empty). Must run inside the
// upsert's transaction. Failures carry the failing table's message ("prune projects:
// %w", "clear projects: %w", ...).
[[nodiscard]] Status pruneMissing(Connection& conn, const std::vector<std::string_view>& kept_ids);

}  // namespace orvane::storage
