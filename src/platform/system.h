// Facts about the running program and its user.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace orvane::platform {

// The absolute path of the running executable (/proc/self/exe on Linux, the module file
// name on Windows).
[[nodiscard]] Result<std::string> ExecutablePath();

// The user's home directory: HOME when set and non-empty, else the password database.
// Fails with "$HOME is not defined" when neither gives one. On Windows the user profile
// folder, USERPROFILE; fails with "%userprofile% is not defined" when it is unset.
[[nodiscard]] Result<std::string> HomeDir();

// The running program's environment as "NAME=value" entries, in the system's order.
std::vector<std::string> EnvironmentEntries();

}  // namespace orvane::platform
