#include "base/strings.h"
#include "git/internal.h"

namespace orvane::git {

namespace {

constexpr std::string_view kLogFormat = "--pretty=format:%H%x1f%s%x1f%cI";
constexpr int kDefaultLogCount = 20;

}  // namespace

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
  std::optional<platform::RunResult> r = internal::runInRepository(
      *this, ctx, session, {"log", "-n", std::to_string(count), std::string(kLogFormat)});
  if (!r) return std::vector<Commit>{};
  if (r->ok()) return ParseCommitLog(r->output);
  // No commit yet, or killed at the limit: git ran and refused.
  if (r->status.error().Is(ErrorKind::ExitError)) return std::vector<Commit>{};
  return FailWrap("git log", r->status.error());
}

}  // namespace orvane::git
