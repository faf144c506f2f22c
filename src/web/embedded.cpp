/*
 * Looks up an embedded file by exact name, scanning the list from its start.
 */
#include "web/embedded.h"

namespace orvane::web::internal {

std::optional<std::string_view> FindEmbedded(std::string_view name) {
  for (const auto& file : EmbeddedFiles()) {
    if (file.name == name) return file.data;
  }
  return std::nullopt;
}

}  // namespace orvane::web::internal
