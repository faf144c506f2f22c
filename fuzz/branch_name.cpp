// Branch names from a form go to `git checkout`: an accepted name must be read by git
// as a branch name only, never as an option or a revision expression.
#include <string_view>

#include "check.h"
#include "git/git.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string_view name = orvane::fuzz::AsText(data, size);
  auto status = orvane::git::ValidateBranchName(name);
  if (!status) {
    FUZZ_CHECK(status.error().Is(orvane::ErrorKind::Invalid), "refusal of another kind");
    FUZZ_CHECK(!status.error().Message().empty(), "refusal without a message");
    return 0;
  }
  FUZZ_CHECK(!name.empty(), "empty name accepted");
  FUZZ_CHECK(name.front() != '-', "accepted name starts with '-'");
  FUZZ_CHECK(name.find("..") == std::string_view::npos, "accepted name holds \"..\"");
  FUZZ_CHECK(name.find("@{") == std::string_view::npos, "accepted name holds \"@{\"");
  FUZZ_CHECK(name.find("//") == std::string_view::npos, "accepted name holds an empty segment");
  FUZZ_CHECK(!name.ends_with('.') && !name.ends_with('/') && !name.ends_with(".lock"), "accepted suffix");
  for (unsigned char c : name) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                   c == '_' || c == '/' || c == '-';
    FUZZ_CHECK(allowed, "accepted name holds a character outside [A-Za-z0-9._/-]");
  }
  return 0;
}
