// Facts about the running program and its user.
#pragma once

#include <string>

#include "base/error.h"

namespace orvane::platform {

// The absolute path of the running executable (/proc/self/exe on Linux).
[[nodiscard]] Result<std::string> ExecutablePath();

// The user's home directory: HOME when set and non-empty, else the password database.
// Fails with "$HOME is not defined" when neither gives one.
[[nodiscard]] Result<std::string> HomeDir();

}  // namespace orvane::platform
