/*
 * Reads commits from text with one commit per line and three fields split by 0x1F. The log parser
 * skips blank lines and stops at the first error of the line parser.
 */
#include "base/strings.h"
#include "git/internal.h"

namespace orvane::git {

Result<Commit> ParseCommitLine(std::string_view line) {
  const std::vector<std::string_view> parts = Split(TrimSpace(line), "\x1f");
  // A subject that itself holds 0x1F gives four parts and is refused.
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

}  // namespace orvane::git
