// Commit lines of `git log` ("hash 0x1F subject 0x1F committer-date"): a parsed commit
// holds no separator or line break, and writing it back reads as the same commit.
#include <algorithm>
#include <string>
#include <string_view>

#include "base/strings.h"
#include "base/time.h"
#include "check.h"
#include "git/git.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  using namespace orvane;
  std::string_view text = fuzz::AsText(data, size);
  auto commits = git::ParseCommitLog(text);
  if (!commits) return 0;

  size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  FUZZ_CHECK(commits->size() <= lines, "more commits than lines");
  for (const git::Commit& commit : *commits) {
    for (const std::string* part : {&commit.Hash, &commit.Subject}) {
      FUZZ_CHECK(part->find('\x1f') == std::string::npos, "a part holds the separator");
      FUZZ_CHECK(part->find('\n') == std::string::npos, "a part holds a line break");
    }
    FUZZ_CHECK(commit.Committed.set, "a commit without a time");
    FUZZ_CHECK(commit.Committed.nanos >= 0 && commit.Committed.nanos < 1000000000,
               "nanoseconds out of range");

    std::string date = FormatRFC3339(commit.Committed);
    auto again = ParseRFC3339(date);
    FUZZ_CHECK(again.has_value(), "a written time does not read back");
    FUZZ_CHECK(again->unix_seconds == commit.Committed.unix_seconds, "time changed by writing it back");
    FUZZ_CHECK(again->offset_seconds == commit.Committed.offset_seconds, "offset changed by writing it back");

    // Hash and subject keep their inner spaces only where the line's trimming allows.
    if (TrimSpace(commit.Hash) == commit.Hash && TrimSpace(commit.Subject) == commit.Subject &&
        !commit.Hash.empty()) {
      auto line = git::ParseCommitLine(commit.Hash + "\x1f" + commit.Subject + "\x1f" + date);
      FUZZ_CHECK(line.has_value(), "a written commit line does not read back");
      FUZZ_CHECK(line->Hash == commit.Hash && line->Subject == commit.Subject,
                 "commit changed by writing it back");
    }
  }
  return 0;
}
