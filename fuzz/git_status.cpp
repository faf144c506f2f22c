// `git status --porcelain=v1 -b` output: the header gives branch and counts, any later
// non-blank line makes the tree dirty, and only an overlong line fails.
#include <string>
#include <string_view>

#include "base/strings.h"
#include "check.h"
#include "git/git.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  using namespace orvane;
  std::string_view text = fuzz::AsText(data, size);
  auto status = git::ParseStatusOutput(text);

  bool long_line = false, later_content = false;
  std::vector<std::string_view> lines = Split(text, "\n");
  if (!text.empty() && text.back() == '\n') lines.pop_back();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].size() >= 64 * 1024) {
      long_line = true;
      break;
    }
    if (i > 0 && !TrimSpace(lines[i]).empty()) break;  // the reader stops at the first dirty line
  }
  for (size_t i = 1; i < lines.size() && !later_content; ++i) {
    later_content = !TrimSpace(lines[i]).empty();
  }

  if (!status) {
    FUZZ_CHECK(long_line, "failure without an overlong line");
    return 0;
  }
  FUZZ_CHECK(!long_line, "an overlong line was accepted");
  FUZZ_CHECK(status->IsRepo == !text.empty(), "IsRepo not set by the header");
  FUZZ_CHECK(status->Dirty == later_content, "Dirty does not match the lines after the header");
  FUZZ_CHECK(status->Branch.find('\n') == std::string::npos, "branch across lines");
  FUZZ_CHECK(TrimSpace(status->Branch) == status->Branch, "untrimmed branch");
  if (!lines.empty()) {
    FUZZ_CHECK(lines[0].find(status->Branch) != std::string_view::npos || status->Branch == "(detached)",
               "branch not taken from the header");
  }
  return 0;
}
