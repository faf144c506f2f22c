#include "launcher/defaults.h"

namespace orvane::launcher::internal {

// "start" opens a new console window; the empty argument is that window's title, so
// that a quoted directory is not taken for one.
std::vector<std::string> terminalDefaults(const std::string& dir) {
  return {"cmd.exe", "/c", "start", "", dir};
}

std::vector<std::string> explorerDefaults(const std::string& dir) { return {"explorer.exe", dir}; }

}  // namespace orvane::launcher::internal
