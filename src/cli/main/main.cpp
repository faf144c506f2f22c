// The orvane executable.
#include <string>
#include <vector>

#include "cli/command_line.h"

// Drops the program name; with argc 0 the range stays empty.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return orvane::cli::Main(args);
}
