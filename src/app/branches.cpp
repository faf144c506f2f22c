// Branch changes of a project's repository: guarded by the last scan's view of the
// project and followed by a rescan so the stored git summaries show the new branch.
#include <algorithm>

#include "app/service.h"

namespace orvane::app {

namespace {

bool listed(const git::BranchList& list, const std::string& branch) {
  return std::find(list.branches.begin(), list.branches.end(), branch) != list.branches.end();
}

}  // namespace

Result<std::pair<project::Project, git::BranchList>> Service::branchTarget(const Context& ctx,
                                                                           std::string_view id) const {
  project::Project p = TRY(mustGet(ctx, id));
  // The stored summary decides, not the directory as it is now: a repository created
  // since the last scan is unknown to the page that offered the form.
  if (!p.Git.IsRepo) return Fail("project is not a git repository", ErrorKind::Invalid);
  git::BranchList branches = TRY(git_client_.Branches(ctx, p.Path));
  return std::make_pair(std::move(p), std::move(branches));
}

Status Service::CheckoutBranch(const Context& ctx, std::string_view id, const std::string& branch) const {
  auto [p, branches] = TRY(branchTarget(ctx, id));
  if (!listed(branches, branch)) return Fail("branch does not exist", ErrorKind::NotFound);
  TRY(git_client_.CheckoutBranch(ctx, p.Path, branch));
  TRY(Refresh(ctx));
  return Ok();
}

Status Service::CreateBranch(const Context& ctx, std::string_view id, const std::string& branch) const {
  auto [p, branches] = TRY(branchTarget(ctx, id));
  if (listed(branches, branch)) return Fail("branch already exists", ErrorKind::Conflict);
  TRY(git_client_.CreateBranch(ctx, p.Path, branch));
  TRY(Refresh(ctx));
  return Ok();
}

}  // namespace orvane::app
