// Applying a decoded backup document to the store (see ApplyBackup in import.h).
#pragma once

#include "backup/import.h"
#include "backup/payload.h"
#include "base/context.h"
#include "storage/store.h"

namespace orvane::backup::internal {

// Applies payload step by step and records the closing event; see ApplyBackup.
ImportOutcome applyBackup(const Context& ctx, const storage::Store& store, const backupPayload& payload);

}  // namespace orvane::backup::internal
