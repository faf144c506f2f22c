// The "[tools]" table of a project's .mise.toml: every tool is "<name> <version>" with
// a name of tool characters and a trimmed, one-line, unquoted version, both taken from
// the text, sorted.
#include <algorithm>
#include <string>
#include <string_view>

#include "base/strings.h"
#include "check.h"
#include "project/signal_text.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  using namespace orvane;
  std::string_view text = fuzz::AsText(data, size);
  std::vector<std::string> tools = project::internal::miseToolsFromText(text);
  FUZZ_CHECK(std::is_sorted(tools.begin(), tools.end()), "tools not sorted");
  FUZZ_CHECK(tools.size() <= static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1,
             "more tools than lines");
  for (const std::string& tool : tools) {
    size_t blank = tool.find(' ');
    FUZZ_CHECK(blank != std::string::npos && blank > 0, "tool without a name");
    std::string_view name = std::string_view(tool).substr(0, blank);
    std::string_view version = std::string_view(tool).substr(blank + 1);
    for (char c : name) {
      bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '_' || c == '-';
      FUZZ_CHECK(allowed, "a name character outside [A-Za-z0-9._-]");
    }
    // A value of only blanks between quotes (node = " ") leaves an empty version: the
    // line matches the tool pattern and its value is trimmed.
    FUZZ_CHECK(TrimSpace(version) == version, "untrimmed version");
    FUZZ_CHECK(version.find_first_of("\"'\n") == std::string_view::npos,
               "version with a quote or line break");
    FUZZ_CHECK(text.find(name) != std::string_view::npos && text.find(version) != std::string_view::npos,
               "name or version not in the text");
  }
  return 0;
}
