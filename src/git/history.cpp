#include "base/strings.h"
#include "git/internal.h"

namespace orvane::git {

namespace {

constexpr int kDefaultLogCount = 20;

}  // namespace

namespace internal {

std::vector<std::string> logArgs(int count) {
  // NUL between the fields and (-z) between the commits: a subject may hold any other
  // byte, the unit separator and carriage returns included.
  return {"log", "-n", std::to_string(count), "--no-color", "-z", "--pretty=format:%H%x00%s%x00%cI"};
}

Result<std::vector<Commit>> parseCommitRecords(std::string_view text) {
  std::vector<Commit> commits;
  if (text.empty()) return commits;
  std::vector<std::string_view> fields = Split(text, std::string_view("\0", 1));
  // A record separator after the last commit, should git ever write one.
  if (fields.size() % 3 == 1 && fields.back().empty()) fields.pop_back();
  if (fields.size() % 3 != 0) return Fail("invalid commit line", ErrorKind::Parse);
  for (size_t i = 0; i < fields.size(); i += 3) {
    Commit commit;
    commit.Hash = std::string(TrimSpace(fields[i]));
    commit.Subject = std::string(fields[i + 1]);
    commit.Committed = TRY(ParseRFC3339(TrimSpace(fields[i + 2])));
    commits.push_back(std::move(commit));
  }
  return commits;
}

}  // namespace internal

Result<Commit> ParseCommitLine(std::string_view line) {
  const std::vector<std::string_view> parts = Split(TrimSpace(line), "\x1f");
  if (parts.size() != 3) return Fail("invalid commit line", ErrorKind::Parse);
  Commit commit;
  commit.Committed = TRY(ParseRFC3339(parts[2]));
  commit.Hash = std::string(parts[0]);
  commit.Subject = std::string(parts[1]);
  return commit;
}

Result<std::vector<Commit>> ParseCommitLog(std::string_view text) {
  std::vector<Commit> commits;
  for (std::string_view line : Split(TrimSpace(text), "\n")) {
    line = TrimSpace(line);
    if (line.empty()) continue;
    commits.push_back(TRY(ParseCommitLine(line)));
  }
  return commits;
}

Result<std::vector<Commit>> Client::Log(const Context& ctx, const std::string& dir, int count) const {
  if (count <= 0) count = kDefaultLogCount;
  const internal::Session session = internal::openSession(*this, ctx, dir);
  std::optional<platform::RunResult> r =
      internal::runInRepository(*this, ctx, session, internal::logArgs(count));
  if (!r) return std::vector<Commit>{};
  if (r->ok()) return internal::parseCommitRecords(r->output);
  // No commit yet, or killed at the limit: git ran and refused.
  if (r->status.error().Is(ErrorKind::ExitError)) return std::vector<Commit>{};
  return FailWrap("git log", r->status.error());
}

}  // namespace orvane::git
