// Windows only: a file opened for a child process to inherit as a standard stream.
#pragma once

#include <string>

#include "platform/win_util.h"

namespace orvane::testing {

// The file at path, opened to read (an existing file) or to write (created or emptied),
// with a handle that child processes inherit; invalid when it cannot be opened.
platform::win::UniqueHandle InheritableFile(const std::string& path, bool write);

}  // namespace orvane::testing
