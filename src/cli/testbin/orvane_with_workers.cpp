// Test helper: the orvane executable with a fixed number of concurrent project
// inspections, so tests can compare a one-at-a-time scan with the default one.
// Usage: orvane_with_workers <count> <orvane arguments...>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/command_line.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  orvane::cli::ScanOptions options;
  options.inspect_workers = static_cast<size_t>(std::strtoul(argv[1], nullptr, 10));
  std::vector<std::string> args(argv + 2, argv + argc);
  return orvane::cli::Main(args, options);
}
