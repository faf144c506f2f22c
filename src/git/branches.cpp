#include <re2/re2.h>

#include "base/quote.h"
#include "base/strings.h"
#include "git/internal.h"

namespace orvane::git {

namespace {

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
    {[](std::string_view n) { return TrimSpace(n) != n; },
     "branch name must not start or end with whitespace"},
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
    // "refs/heads/x" would become the branch refs/heads/refs/heads/x, which git and the
    // user read as another ref.
    {[](std::string_view n) { return HasPrefix(n, "refs/"); }, "branch name contains invalid characters"},
};

constexpr std::string_view kHeadsPrefix = "refs/heads/";

// "git branch --list" with this format: the current mark, the full ref name and the
// branch name, NUL between them. A pseudo-entry for a HEAD on no branch has no
// "refs/heads/" name.
constexpr std::string_view kBranchFormat = "--format=%(HEAD)%00%(refname)%00%(refname:lstrip=2)";

// A checkout or branch creation: validation first, then git with the name as one
// argument; git's own words (not the run's exit text) make the error.
Status changeBranch(const Client& client, const Context& ctx, const std::string& dir,
                    std::vector<std::string> args, std::string_view label, const std::string& branch) {
  TRY(ValidateBranchName(branch));
  const internal::Session session = internal::openSession(client, ctx, dir);
  platform::RunResult r = internal::run(client, ctx, session, args);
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
  const internal::Session session = internal::openSession(*this, ctx, dir);
  std::optional<platform::RunResult> list = internal::runInRepository(
      *this, ctx, session, {"branch", "--list", "--no-color", std::string(kBranchFormat)});
  if (!list) return BranchList{};
  if (!list->ok()) return Fail(internal::commandError("git branch list", list->output, list->status.error()));
  BranchList result;
  bool head_seen = false;
  for (std::string_view line : Split(list->output, "\n")) {
    const std::vector<std::string_view> fields = Split(line, std::string_view("\0", 1));
    if (fields.size() != 3) continue;
    const bool is_head = TrimSpace(fields[0]) == "*";
    head_seen = head_seen || is_head;
    if (!HasPrefix(fields[1], kHeadsPrefix)) {
      if (is_head) result.state = std::string(fields[1]);
      continue;
    }
    result.branches.emplace_back(fields[2]);
    if (is_head) result.current = std::string(fields[2]);
  }
  if (head_seen) return result;
  // No entry is marked: HEAD names a branch without a commit yet, which only
  // --show-current reports.
  platform::RunResult current = internal::run(*this, ctx, session, {"branch", "--show-current"});
  if (!current.ok()) {
    return Fail(internal::commandError("git branch current", current.output, current.status.error()));
  }
  result.current = std::string(TrimSpace(current.output));
  return result;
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
