/*
 * Builds the Linux defaults as program-first word lists; only the file manager receives the
 * directory.
 */
#include "launcher/defaults.h"

namespace orvane::launcher::internal {

std::vector<std::string> terminalDefaults(const std::string& /*dir*/) { return {"x-terminal-emulator"}; }

std::vector<std::string> explorerDefaults(const std::string& dir) { return {"xdg-open", dir}; }

}  // namespace orvane::launcher::internal
