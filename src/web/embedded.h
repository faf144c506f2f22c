// Files compiled into the binary: the page templates and the browser libraries.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace orvane::web::internal {

struct EmbeddedFile {
  // "template/<name>" for a template, "asset/<package>@<version>/<path>" for a
  // browser library file.
  std::string_view name;
  std::string_view data;
};

// Every embedded file, in a fixed order.
std::span<const EmbeddedFile> EmbeddedFiles();

// The file with exactly this name.
std::optional<std::string_view> FindEmbedded(std::string_view name);

}  // namespace orvane::web::internal
