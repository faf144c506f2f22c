// Lexical path cleaning with the POSIX rules ("/" only).
#include "path_clean.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  using namespace orvane;
  static const fuzz::PathRuleSet kRules{&path::posix::Clean, &path::posix::IsAbs,
                                        [](std::string_view) -> size_t { return 0; }, '/'};
  fuzz::CheckClean(kRules, fuzz::AsText(data, size));
  return 0;
}
