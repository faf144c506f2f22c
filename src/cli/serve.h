// The `serve` command.
#pragma once

#include <string>

#include "base/error.h"

namespace orvane::cli {

// Runs the web interface with the configuration at config_path (empty: the default
// path) until an interrupt (Ctrl+C): prints "Orvane listening on http://<listen>",
// serves, and on the interrupt shuts down gracefully within 5 seconds, stops the
// managed processes and closes the store. Fails with the configuration's, the store's
// or the listen error (for example an address already in use).
[[nodiscard]] Status runServe(const std::string& config_path);

}  // namespace orvane::cli
