#include "cli/report.h"

#include <fmt/format.h>

#include "base/path.h"
#include "base/terminal_text.h"
#include "base/time.h"

namespace orvane::cli {

// Every text in a block comes from folder names or from a repository, both chosen by
// whoever made them; escapes and line breaks in them are shown, not acted on.
std::string FormatReportBlock(const project::Project& p) {
  auto v = [](std::string_view text) { return VisibleText(text); };
  std::string out = fmt::format("{} [{}]\n", v(p.Name), v(p.PrimaryType));
  out += fmt::format("  path: {}\n", v(p.Path));
  if (p.Git.IsRepo) {
    out += fmt::format("  git: branch={} dirty={} ahead={} behind={}\n", v(p.Git.Branch),
                       p.Git.Dirty ? "true" : "false", p.Git.Ahead, p.Git.Behind);
  } else {
    out += "  git: no repository\n";
  }
  // A newest commit always comes with its parsed time; a repository without commits has
  // neither hash nor time.
  if (!p.Git.LastCommitHash.empty() || !p.Git.LastCommitAt.IsZero()) {
    out += fmt::format("  last commit: {} ({})\n", v(p.Git.LastCommitSubject),
                       FormatRFC3339(p.Git.LastCommitAt));
  }
  if (!p.TodoPath.empty()) {
    out += fmt::format("  todo: {}\n", v(p.TodoPath));
  } else {
    // Where the TODO file would be created on first use.
    out += fmt::format("  todo: missing ({})\n", v(path::Join(p.Path, ".orvane", "todo.md")));
  }
  return out;
}

}  // namespace orvane::cli
