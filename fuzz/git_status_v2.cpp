// `git status --porcelain=v2 --branch -z` output: NUL-separated "# " headers give branch,
// HEAD's commit and counts; any other item makes the tree dirty; nothing fails.
#include <string>
#include <string_view>

#include "base/strings.h"
#include "check.h"
#include "git/internal.h"

// Parses the whole input once, then works out the dirty state independently by splitting on NUL,
// and looks for the reported branch in the raw text.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  using namespace orvane;
  std::string_view text = fuzz::AsText(data, size);
  const git::internal::StatusV2 got = git::internal::parseStatusV2(text);

  bool entry = false;
  // The explicit length 1 keeps the NUL; built from the literal alone, the view would be empty.
  for (std::string_view item : Split(text, std::string_view("\0", 1))) {
    // A closing NUL leaves an empty last piece, so "# branch.head main" plus NUL has no entry.
    if (!item.empty() && !HasPrefix(item, "# ")) {
      entry = true;
      break;
    }
  }
  FUZZ_CHECK(got.status.IsRepo == !text.empty(), "IsRepo not set by the output");
  FUZZ_CHECK(got.status.Dirty == entry, "Dirty does not match the items after the headers");
  FUZZ_CHECK(got.status.Branch.find('\0') == std::string::npos, "branch across items");
  FUZZ_CHECK(got.head_oid.find('\0') == std::string::npos, "commit across items");
  // Git writes "(initial)" as branch.oid before the first commit.
  FUZZ_CHECK(got.head_oid != "(initial)", "an unborn HEAD taken for a commit");
  if (!got.status.Branch.empty()) {
    FUZZ_CHECK(text.find("# branch.head " + got.status.Branch) != std::string_view::npos,
               "branch not taken from a branch.head header");
  }
  return 0;
}
