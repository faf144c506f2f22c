// The `serve` command.
#pragma once

#include <string>

#include "base/error.h"

namespace orvane::cli {

// Runs the web interface with the configuration at config_path until an interrupt.
[[nodiscard]] Status runServe(const std::string& config_path);

}  // namespace orvane::cli
