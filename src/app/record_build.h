// The build of one project record, shared by the rescan and the live update of single
// projects, so that both read a project in exactly the same way.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "git/git.h"
#include "project/model.h"
#include "scanner/scanner.h"
#include "storage/store.h"

namespace orvane::app {

// The record of one candidate as a rescan builds it: user fields from stored (when not
// null), the last commit reused from stored_commit when HEAD still points at it, signals, git summary, TODO
// and README paths read now, scan time now. The skip lines of the build ("orvane: git inspect skipped for
// ...\n") are appended to log_lines. Touches nothing shared.
project::Project BuildRecord(const Context& ctx, const git::Client& git_client,
                             const scanner::Candidate& candidate, const project::Project* stored,
                             const storage::StoredCommit* stored_commit, const Time& now,
                             std::vector<std::string>& log_lines);

}  // namespace orvane::app
