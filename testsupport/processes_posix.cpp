/*
 * Judges a process by its entry under /proc.
 */
#include "processes.h"

#include <filesystem>
#include <fstream>

namespace orvane::testing {

bool ProcessDead(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return true;
  // The name in parentheses may itself contain ')', so the last one counts: "7 (a) b) Z 1" yields
  // Z.
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

bool ProcessReaped(pid_t pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

}  // namespace orvane::testing
