/*
 * Builds the random names under which new content is written before it replaces a file.
 */
#include "platform/file_info.h"

#include <random>

namespace orvane::fs::internal {

std::string temporaryName(std::string_view base) {
  // One generator per thread, so concurrent calls need no lock.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string name = "." + std::string(base.substr(0, 200)) + ".orvane-";
  for (int i = 0; i < 8; ++i) name += kDigits[random() % 36];
  return name;
}

}  // namespace orvane::fs::internal
