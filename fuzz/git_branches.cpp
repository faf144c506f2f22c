// The branch listing of `git branch --format=%(refname:short)`: names are lines,
// trimmed and non-empty, in the listing's order.
#include <string>
#include <string_view>

#include "base/strings.h"
#include "check.h"
#include "git/git.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  using namespace orvane;
  std::string_view text = fuzz::AsText(data, size);
  std::vector<std::string> names = git::ParseBranchList(text);
  size_t at = 0;
  for (const std::string& name : names) {
    FUZZ_CHECK(!name.empty(), "empty name");
    FUZZ_CHECK(TrimSpace(name) == name, "untrimmed name");
    FUZZ_CHECK(name.find('\n') == std::string::npos, "name across lines");
    size_t found = text.find(name, at);
    FUZZ_CHECK(found != std::string_view::npos, "name not in the listing, or out of order");
    at = found + name.size();
  }
  // Listing the names again gives them back.
  std::string listed;
  for (const std::string& name : names) listed += name + "\n";
  FUZZ_CHECK(git::ParseBranchList(listed) == names, "names change when listed again");
  return 0;
}
