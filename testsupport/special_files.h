// Symbolic links and named pipes for tests, made the platform's way. Where the system
// makes none (Windows has no named pipes in the file system; Wine 8 reports a symbolic
// link as made and makes nothing), the call says so instead of leaving a test to fail
// on a missing file.
#pragma once

#include <string>

namespace orvane::testing {

// Makes `link` a symbolic link to `target`, which is stored as given (relative or
// absolute) and need not exist. True when the link exists afterwards.
bool MakeSymlink(const std::string& target, const std::string& link);

// Makes a named pipe at `path`, readable and writable by its owner. False where the
// file system has none.
bool MakeFifo(const std::string& path);

}  // namespace orvane::testing
