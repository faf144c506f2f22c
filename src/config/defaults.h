// Completing a freshly decoded configuration: defaults, root checks, path expansion.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/error.h"
#include "config/config.h"
#include "config/paths.h"

namespace orvane::config::internal {

inline constexpr std::string_view kDefaultListen = "127.0.0.1:8799";
inline constexpr int kDefaultMaxDepth = 2;
inline constexpr int kDefaultRefreshSeconds = 10;
inline constexpr std::array<std::string_view, 8> kDefaultIgnoreDirs = {
    "node_modules", ".venv", "venv", "vendor", "target", "dist", "build", ".cache"};

// Fills the defaults, names unnamed roots "root-<n>", and expands root and database
// paths against base_dir (the directory of the configuration file as given). Fails
// with "config requires at least one root", "root %q has empty path", "resolve root %q
// path: %w" or "resolve database path: %w"; cfg may be partly completed then.
[[nodiscard]] Status applyDefaults(Config& cfg, std::string_view base_dir,
                                   const PathRules& rules = kHostPaths);

// An editor launcher with a blank command is always enabled with default_command; one
// with a non-blank command keeps its enabled flag and command.
void applyLauncherDefault(LauncherConfig& launcher, std::string_view default_command);

}  // namespace orvane::config::internal
