/*
 * Turns comma-separated text into a bounded list of distinct labels in one pass, keeping a
 * lower-cased copy of each for comparison.
 */
#include "storage/labels.h"

#include <algorithm>

#include "base/strings.h"
#include "base/utf8.h"

namespace orvane::storage {

std::vector<std::string> internal::normalizeLabels(std::string_view text) {
  std::vector<std::string> kept;
  std::vector<std::string> kept_lower;
  for (std::string_view piece : Split(text, ",")) {
    // Only kept labels count towards the limit; empty, overlong and repeated pieces use up no
    // place.
    if (kept.size() == kMaxLabels) break;
    piece = TrimSpace(piece);
    if (piece.empty() || utf8::Length(piece) > kMaxLabelLength) continue;
    std::string lower = utf8::Lower(piece);
    if (std::find(kept_lower.begin(), kept_lower.end(), lower) != kept_lower.end()) continue;
    kept.emplace_back(piece);
    kept_lower.push_back(std::move(lower));
  }
  return kept;
}

}  // namespace orvane::storage
