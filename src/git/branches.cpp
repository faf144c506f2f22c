#include <re2/re2.h>

#include "base/quote.h"
#include "base/strings.h"
#include "git/internal.h"

namespace orvane::git {

namespace {

constexpr std::string_view kLogFormat = "--pretty=format:%H%x1f%s%x1f%cI";
constexpr int kDefaultLogCount = 20;

const RE2& BranchNamePattern() {
  // Compiled once, on first use; RE2 objects are safe to share between threads.
  static const RE2 pattern(R"(^[A-Za-z0-9._/\-]+$)");
  return pattern;
}

// The seven rules, first failing rule wins.
struct BranchRule {
  bool (*fails)(std::string_view name);
  std::string_view message;
};

constexpr BranchRule kBranchRules[] = {
    {[](std::string_view n) { return TrimSpace(n).empty(); }, "branch name is empty"},
    {[](std::string_view n) { return TrimSpace(n) != n; }, "branch name must not start or end with whitespace"},
    {[](std::string_view n) { return HasPrefix(n, "-"); }, "branch name must not start with '-'"},
    {[](std::string_view n) { return Contains(n, "..") || Contains(n, "@{") || Contains(n, "\\"); },
     "branch name contains forbidden sequence"},
    {[](std::string_view n) { return HasSuffix(n, ".") || HasSuffix(n, "/") || HasSuffix(n, ".lock"); },
     "branch name has forbidden suffix"},
    {[](std::string_view n) { return Contains(n, "//"); }, "branch name contains empty path segment"},
    {[](std::string_view n) {
       return !RE2::FullMatch(re2::StringPiece(n.data(), n.size()), BranchNamePattern());
     },
     "branch name contains invalid characters"},
};

// A checkout or branch creation: validation first, then git with the name as one
// argument; git's own words (not the run's exit text) make the error.
Status changeBranch(const Client& client, const Context& ctx, const std::string& dir,
                    std::vector<std::string> args, std::string_view label, const std::string& branch) {
  TRY(ValidateBranchName(branch));
  platform::RunResult r = internal::run(client, ctx, dir, args);
  if (r.ok()) return Ok();
  std::string text(label);
  text.append(" ").append(Quote(branch)).append(": ").append(TrimSpace(r.output));
  return Fail(Error::WithCause(std::move(text), r.status.error()));
}

}  // namespace

Status ValidateBranchName(std::string_view name) {
  for (const BranchRule& rule : kBranchRules) {
    if (rule.fails(name)) return Fail(std::string(rule.message), ErrorKind::Invalid);
  }
  return Ok();
}

std::vector<std::string> ParseBranchList(std::string_view text) {
  std::vector<std::string> names;
  for (std::string_view piece : Split(text, "\n")) {
    piece = TrimSpace(piece);
    if (!piece.empty()) names.emplace_back(piece);
  }
  return names;
}

Result<BranchList> Client::Branches(const Context& ctx, const std::string& dir) const {
  platform::RunResult list = internal::run(*this, ctx, dir, {"branch", "--list", "--format=%(refname:short)"});
  if (!list.ok()) {
    if (internal::isNotRepoOutput(list.output, list.status)) return BranchList{};
    return Fail(internal::commandError("git branch list", list.output, list.status.error()));
  }
  platform::RunResult current = internal::run(*this, ctx, dir, {"branch", "--show-current"});
  if (!current.ok()) {
    return Fail(internal::commandError("git branch current", current.output, current.status.error()));
  }
  return BranchList{ParseBranchList(list.output), std::string(TrimSpace(current.output))};
}

Result<std::vector<Commit>> Client::Log(const Context& ctx, const std::string& dir, int count) const {
  if (count <= 0) count = kDefaultLogCount;
  platform::RunResult r =
      internal::run(*this, ctx, dir, {"log", "-n", std::to_string(count), std::string(kLogFormat)});
  if (r.ok()) return ParseCommitLog(r.output);
  if (internal::isNotRepoOutput(r.output, r.status) || r.status.error().Is(ErrorKind::ExitError)) {
    return std::vector<Commit>{};
  }
  return FailWrap("git log", r.status.error());
}

Result<std::vector<ChangedFile>> Client::ChangedFiles(const Context& ctx, const std::string& dir) const {
  platform::RunResult r = internal::run(*this, ctx, dir, {"status", "--short"});
  if (!r.ok()) {
    if (internal::isNotRepoOutput(r.output, r.status)) return std::vector<ChangedFile>{};
    return Fail(internal::commandError("git status files", r.output, r.status.error()));
  }
  std::vector<ChangedFile> files;
  // Only the end is trimmed: the first line's leading blank is a status column.
  for (std::string_view line : Split(TrimRightSpace(r.output), "\n")) {
    if (line.size() <= 3) continue;
    files.push_back(ChangedFile{std::string(TrimSpace(line.substr(0, 2))), std::string(TrimSpace(line.substr(3)))});
  }
  return files;
}

Result<std::string> Client::DiffSummary(const Context& ctx, const std::string& dir) const {
  platform::RunResult r = internal::run(*this, ctx, dir, {"diff", "--stat", "--", "."});
  if (!r.ok()) {
    // Outside a working tree git diff says "warning: Not a git repository. Use
    // --no-index ..." (capital N), which the exact test of isNotRepoOutput misses.
    if (internal::isNotRepoOutput(r.output, r.status) || Contains(r.output, "Not a git repository")) {
      return std::string();
    }
    return Fail(internal::commandError("git diff summary", r.output, r.status.error()));
  }
  return std::string(TrimSpace(r.output));
}

Status Client::CheckoutBranch(const Context& ctx, const std::string& dir, const std::string& branch) const {
  // The trailing "--" makes git read the name as a branch only, never as a path to
  // restore from the index, should no branch of that name exist.
  return changeBranch(*this, ctx, dir, {"checkout", branch, "--"}, "git checkout", branch);
}

Status Client::CreateBranch(const Context& ctx, const std::string& dir, const std::string& branch) const {
  return changeBranch(*this, ctx, dir, {"checkout", "-b", branch}, "git checkout -b", branch);
}

}  // namespace orvane::git
