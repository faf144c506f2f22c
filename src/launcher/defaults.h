// The built-in terminal and file-manager commands, used when their configured command
// is blank. The editors have no default here: theirs ("code", "subl") come from the
// configuration's own defaults.
#pragma once

#include <string>
#include <vector>

namespace orvane::launcher::internal {

// The user's terminal emulator, opened in the project directory: Debian's alternative
// "x-terminal-emulator". Terminal emulators disagree on how a directory is passed as an
// argument, so none is passed: the launcher starts every program with the project
// directory as its working directory, and a terminal opens its shell there.
std::vector<std::string> terminalDefaults(const std::string& dir);

// The desktop's file manager showing the project directory: "xdg-open" with the
// directory.
std::vector<std::string> explorerDefaults(const std::string& dir);

}  // namespace orvane::launcher::internal
