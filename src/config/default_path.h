// Where the configuration file is looked for when no path is given.
#pragma once

#include <string>

#include "base/error.h"

namespace orvane::config::internal {

inline constexpr char kConfigFileName[] = "config.yaml";

// "config.yaml" in the directory of executable, or the bare "config.yaml" (the working
// directory) when the executable's lookup failed or gave a blank path.
std::string defaultPath(const Result<std::string>& executable);

}  // namespace orvane::config::internal
