// The built-in terminal and file-manager commands, used when their configured command
// is blank. The editors have no default here: theirs ("code", "subl") come from the
// configuration's own defaults.
#pragma once

#include <string>
#include <vector>

namespace orvane::launcher::internal {

// The user's terminal, opened in the project directory. On Linux Debian's alternative
// "x-terminal-emulator": terminal emulators disagree on how a directory is passed as an
// argument, so none is passed: the launcher starts every program with the project
// directory as its working directory, and a terminal opens its shell there. On Windows
// "cmd.exe" with "/c", "start", an empty window title and the directory.
std::vector<std::string> terminalDefaults(const std::string& dir);

// The file manager showing the project directory: "xdg-open" with the directory on
// Linux, "explorer.exe" with the directory on Windows.
std::vector<std::string> explorerDefaults(const std::string& dir);

}  // namespace orvane::launcher::internal
