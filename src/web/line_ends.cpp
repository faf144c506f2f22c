/*
 * Codes a text's line ends in one pass, writing out a run when the kind changes and once more at
 * the end.
 */
#include "web/line_ends.h"

#include <cstddef>

namespace orvane::web::internal {

std::string lineEndPattern(std::string_view text) {
  std::string pattern;
  char run = 0;
  size_t count = 0;
  auto flush = [&] {
    if (count > 0) pattern += run + std::to_string(count);
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char kind = 0;
    if (text[i] == '\n') {
      kind = 'n';
    } else if (text[i] == '\r') {
      kind = i + 1 < text.size() && text[i + 1] == '\n' ? 'c' : 'r';
      // Skips the LF of the pair; otherwise "\r\n" would give "c1n1".
      if (kind == 'c') ++i;
    } else {
      continue;
    }
    if (kind != run) {
      flush();
      run = kind;
      count = 0;
    }
    ++count;
  }
  flush();
  return pattern;
}

}  // namespace orvane::web::internal
