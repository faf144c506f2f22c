// What has changed in a working tree: the changed files and the diff summary.
#include "base/strings.h"
#include "git/internal.h"

namespace orvane::git {

namespace {

std::vector<std::string> diffArgs(const internal::Session& session) {
  std::vector<std::string> args = {"diff", "--no-color", "--no-ext-diff", "--no-textconv", "--stat"};
  if (session.skip_submodule_trees) args.emplace_back("--ignore-submodules=dirty");
  args.insert(args.end(), {"--", "."});
  return args;
}

}  // namespace

Result<std::vector<ChangedFile>> Client::ChangedFiles(const Context& ctx, const std::string& dir) const {
  const internal::Session session = internal::openSession(*this, ctx, dir);
  std::optional<platform::RunResult> r =
      internal::runInRepository(*this, ctx, session, internal::statusArgs(session, {"--short"}));
  if (!r) return std::vector<ChangedFile>{};
  if (!r->ok()) return Fail(internal::commandError("git status files", r->output, r->status.error()));
  std::vector<ChangedFile> files;
  // Only the end is trimmed: the first line's leading blank is a status column.
  for (std::string_view line : Split(TrimRightSpace(r->output), "\n")) {
    if (line.size() <= 3) continue;
    files.push_back(
        ChangedFile{std::string(TrimSpace(line.substr(0, 2))), std::string(TrimSpace(line.substr(3)))});
  }
  return files;
}

Result<std::string> Client::DiffSummary(const Context& ctx, const std::string& dir) const {
  const internal::Session session = internal::openSession(*this, ctx, dir);
  // No external diff program and no textconv command: both would be commands that the
  // repository's configuration names.
  std::optional<platform::RunResult> r = internal::runInRepository(*this, ctx, session, diffArgs(session));
  if (!r) return std::string();
  if (!r->ok()) return Fail(internal::commandError("git diff summary", r->output, r->status.error()));
  return std::string(TrimSpace(r->output));
}

}  // namespace orvane::git
