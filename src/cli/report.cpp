#include "cli/report.h"

#include <fmt/format.h>

#include "base/path.h"
#include "base/time.h"

namespace orvane::cli {

std::string FormatReportBlock(const project::Project& p) {
  std::string out = fmt::format("{} [{}]\n", p.Name, p.PrimaryType);
  out += fmt::format("  path: {}\n", p.Path);
  if (p.Git.IsRepo) {
    out += fmt::format("  git: branch={} dirty={} ahead={} behind={}\n", p.Git.Branch,
                       p.Git.Dirty ? "true" : "false", p.Git.Ahead, p.Git.Behind);
  } else {
    out += "  git: no repository\n";
  }
  // A newest commit always comes with its parsed time; a repository without commits has
  // neither hash nor time.
  if (!p.Git.LastCommitHash.empty() || !p.Git.LastCommitAt.IsZero()) {
    out += fmt::format("  last commit: {} ({})\n", p.Git.LastCommitSubject,
                       FormatRFC3339(p.Git.LastCommitAt));
  }
  if (!p.TodoPath.empty()) {
    out += fmt::format("  todo: {}\n", p.TodoPath);
  } else {
    // Where the TODO file would be created on first use.
    out += fmt::format("  todo: missing ({})\n", path::Join(p.Path, ".orvane", "todo.md"));
  }
  return out;
}

}  // namespace orvane::cli
