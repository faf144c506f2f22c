// Configured launcher command lines split into words: no empty word, no byte that was
// not in the line, nothing reordered, and a line without quotes splits exactly at its
// blanks, tabs and line feeds.
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "launcher/command_spec.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

std::vector<std::string> SplitAtBlanks(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (IsBlank(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string_view line = orvane::fuzz::AsText(data, size);
  std::vector<std::string> words = orvane::launcher::internal::splitCommandLine(line);

  // The words, one after the other, are a subsequence of the line.
  size_t at = 0;
  for (const std::string& word : words) {
    FUZZ_CHECK(!word.empty(), "empty word");
    for (char c : word) {
      size_t found = line.find(c, at);
      FUZZ_CHECK(found != std::string_view::npos, "a byte that is not in the line, or out of order");
      at = found + 1;
    }
  }
  if (line.find_first_of("\"'") == std::string_view::npos) {
    FUZZ_CHECK(words == SplitAtBlanks(line), "a line without quotes not split at its blanks");
  }
  return 0;
}
