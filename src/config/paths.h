// Turning configured paths into cleaned paths that do not depend on the working
// directory where that is possible.
//
// The functions take the path rule set as a parameter so that the Windows results can
// be checked on any machine; callers in the program use the host's rules.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/path.h"

namespace orvane::config::internal {

// One lexical rule set (POSIX or Windows).
struct PathRules {
  std::string (*Clean)(std::string_view);
  std::string (*Join)(std::initializer_list<std::string_view>);
  bool (*IsAbs)(std::string_view);
  std::string (*Dir)(std::string_view);
};

inline constexpr PathRules kPosixPaths{&path::posix::Clean, &path::posix::Join, &path::posix::IsAbs,
                                       &path::posix::Dir};
inline constexpr PathRules kWindowsPaths{&path::windows::Clean, &path::windows::Join, &path::windows::IsAbs,
                                         &path::windows::Dir};
inline constexpr PathRules kHostPaths{&path::host::Clean, &path::host::Join, &path::host::IsAbs,
                                      &path::host::Dir};

// When p is a drive path (a letter, a colon and a slash or backslash, more than two
// characters in all), returns it with backslashes turned into slashes and lexically
// cleaned; nothing otherwise.
std::optional<std::string> translateWindowsPath(std::string_view p, const PathRules& rules = kHostPaths);

// Resolves a configured path: empty stays empty, a drive path is cleaned, "~" and a
// leading "~/" become the home directory, an absolute path is cleaned, anything else
// is cleaned and joined to base_dir. Fails with "determine home directory: %w" when a
// tilde path meets an unknown home directory.
[[nodiscard]] Result<std::string> expandPath(std::string_view p, std::string_view base_dir,
                                             const PathRules& rules = kHostPaths);

}  // namespace orvane::config::internal
