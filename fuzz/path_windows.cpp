// Lexical path cleaning with the Windows rules (both separators, backslash written,
// volume names kept in front).
#include "path_clean.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  using namespace orvane;
  static const fuzz::PathRuleSet kRules{&path::windows::Clean, &path::windows::IsAbs,
                                        &path::windows::VolumeNameLen, '\\'};
  std::string_view input = fuzz::AsText(data, size);
  std::string cleaned = path::windows::Clean(input);
  FUZZ_CHECK(cleaned.find('/') == std::string::npos, "a forward slash written");
  fuzz::CheckClean(kRules, input);
  return 0;
}
