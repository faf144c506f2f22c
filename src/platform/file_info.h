// What the file calls of fs.h and dir.h share within the platform layer: the FileInfo of
// a file as the system describes it, and the name of a temporary file beside a target.
// fs_* and dir_* include it; nothing outside src/platform/ does.
#pragma once

#include <string>
#include <string_view>

#include "platform/fs.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace orvane::fs::internal {

// A hidden name for a temporary file beside `base` (".<base>.orvane-<8 random
// characters>"), the base shortened so the name stays within a file system's limit also
// for a file whose own name nearly reaches it. (file_info.cpp)
std::string temporaryName(std::string_view base);

#ifdef _WIN32
// Symbolic links and junctions (mount points) both redirect a path elsewhere; the walks
// treat both as links. (file_info_win.cpp)
bool isLinkTag(DWORD tag);

// The FileInfo of a file with these attributes: a link is neither folder nor regular
// file, a read-only file has mode 0444, others 0644, folders 0755; no owner.
FileInfo infoFromAttributes(DWORD attributes, const FILETIME& modified, uint64_t size, bool link);
#else
// The FileInfo of a stat result, with foreign_owner against the effective user.
// (file_info_posix.cpp)
FileInfo infoFromStat(const struct stat& st);
#endif

}  // namespace orvane::fs::internal
