// Cleaning of the comma-separated label text that the project metadata form sends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane::storage {

inline constexpr size_t kMaxLabelLength = 32;  // characters
inline constexpr size_t kMaxLabels = 12;

namespace internal {

// Splits text at every comma and trims each piece; drops empty pieces, pieces over
// kMaxLabelLength characters and pieces equal to an earlier kept one under Unicode
// lower-casing; keeps at most kMaxLabels. The kept pieces come back in the order and
// letter case given.
std::vector<std::string> normalizeLabels(std::string_view text);

}  // namespace internal

}  // namespace orvane::storage
