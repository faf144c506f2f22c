#include "cli/report.h"

#include <fmt/format.h>

#include "base/path.h"
#include "base/terminal_text.h"
#include "base/time.h"
#include "base/utf8.h"

namespace orvane::cli {

namespace {

// text with control characters and bidirectional overrides escaped (VisibleText), and
// each byte that is no valid UTF-8 written as "\xNN": git gives paths and branch names
// as stored, and a stray Latin-1 byte would garble a UTF-8 terminal.
std::string reportText(std::string_view text) {
  if (utf8::Valid(text)) return VisibleText(text);
  std::string out;
  size_t run = 0;  // start of the valid run not yet written
  size_t i = 0;
  while (i < text.size()) {
    size_t size = 0;
    const char32_t r = utf8::DecodeRune(text.substr(i), size);
    if (r == utf8::kRuneError && size == 1) {
      out += VisibleText(text.substr(run, i - run));
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      run = i + 1;
    }
    i += size;
  }
  out += VisibleText(text.substr(run));
  return out;
}

}  // namespace

// Every text in a block comes from folder names or from a repository, both chosen by
// whoever made them; escapes, line breaks and bytes that are no UTF-8 in them are shown,
// not acted on.
std::string FormatReportBlock(const project::Project& p) {
  auto v = [](std::string_view text) { return reportText(text); };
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
