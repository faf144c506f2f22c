// `git log -z --pretty=format:%H%x00%s%x00%cI` output: fields come in threes between
// NULs, a parsed commit holds no NUL, and every commit has a time that reads back.
#include <string>
#include <string_view>

#include "base/time.h"
#include "check.h"
#include "git/internal.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  using namespace orvane;
  std::string_view text = fuzz::AsText(data, size);
  auto commits = git::internal::parseCommitRecords(text);
  if (!commits) return 0;
  size_t fields = 1;
  for (char c : text) fields += c == '\0' ? 1 : 0;
  FUZZ_CHECK(commits->size() * 3 <= fields, "more commits than fields");
  for (const git::Commit& commit : *commits) {
    FUZZ_CHECK(commit.Hash.find('\0') == std::string::npos, "a hash holds the separator");
    FUZZ_CHECK(commit.Subject.find('\0') == std::string::npos, "a subject holds the separator");
    FUZZ_CHECK(commit.Committed.set, "a commit without a time");
    auto again = ParseRFC3339(FormatRFC3339(commit.Committed));
    FUZZ_CHECK(again.has_value() && again->unix_seconds == commit.Committed.unix_seconds,
               "a written time does not read back");
  }
  return 0;
}
