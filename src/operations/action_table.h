// The fixed table of action kinds. A manifest names a kind; the kind selects one of
// these command lines, so a manifest can never choose a program or an argument. The
// program is looked up on the server's PATH and started without a shell.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvane::operations {

inline constexpr std::string_view kGoTest = "go-test";
inline constexpr std::string_view kGoBuild = "go-build";
inline constexpr std::string_view kGoRun = "go-run";

// One row of the table: the kind, its program and the program's arguments.
struct ActionCommand {
  std::string_view kind;
  std::string_view program;
  std::array<std::string_view, 2> args;
  bool long_running;  // started as a managed service, never run one-shot
};

namespace internal {

inline constexpr std::array<ActionCommand, 3> actionCommands = {{
    {kGoTest, "go", {"test", "./..."}, false},
    {kGoBuild, "go", {"build", "./..."}, false},
    {kGoRun, "go", {"run", "."}, true},
}};

// The table's row for kind (compared exactly), or nullptr when the table lacks it.
const ActionCommand* findActionCommand(std::string_view kind);

// The row's command as an argument vector: program first.
std::vector<std::string> actionArgv(const ActionCommand& command);

}  // namespace internal

// Success when kind is a key of the table; otherwise "unsupported action kind %q".
[[nodiscard]] Status ValidateAction(std::string_view kind);

// True exactly for the long-running kind "go-run".
bool IsLongRunningAction(std::string_view kind);

}  // namespace orvane::operations
