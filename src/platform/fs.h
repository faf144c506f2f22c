// File-system calls with the platform's error texts ("open /x: No such file or
// directory"). Every handle is closed before the call returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"
#include "platform/fd.h"

namespace orvane::fs {

enum class EntryType { File, Directory, Symlink, Other };

struct DirEntry {
  std::string name;
  EntryType type = EntryType::Other;  // as listed: a link is Symlink, never followed
};

struct FileInfo {
  bool is_dir = false;
  bool is_regular = false;
  int64_t size = 0;
  uint32_t mode = 0;  // permission bits and type, as st_mode
  Time modified;
  // Owned by a user other than the one running orvane (the owner check git makes before
  // it trusts a repository). Always false on Windows, where ownership is left to git.
  bool foreign_owner = false;
  uint32_t uid = 0;  // owner and group IDs; 0 on Windows
  uint32_t gid = 0;
};

// The entries of a directory (without "." and ".."), in ascending byte order of names.
// Fails with "open <path>: ..." when the directory cannot be opened or read.
[[nodiscard]] Result<std::vector<DirEntry>> ListDir(const std::string& path);

// Status of a path, following symbolic links. Fails with "stat <path>: ...".
[[nodiscard]] Result<FileInfo> Stat(const std::string& path);
// Status of a path itself, not following a final symbolic link ("lstat <path>: ...").
[[nodiscard]] Result<FileInfo> Lstat(const std::string& path);

// The absolute path with every symbolic link (and, on Windows, junction) resolved.
// Fails with "realpath <path>: ...".
[[nodiscard]] Result<std::string> RealPath(const std::string& path);

// True when path names a directory that the running user may enter.
bool CanEnter(const std::string& path);

// The whole content of a file. Fails with "open <path>: ..." or "read <path>: ..."
// (reading a directory fails with "read <path>: Is a directory").
[[nodiscard]] Result<std::string> ReadFile(const std::string& path);

// Opens path for reading without blocking (a FIFO never blocks the open) and succeeds
// only when path names a regular file after following links. A named pipe, a device or
// a socket is refused before it is opened, so no reader ever waits for a writer or
// reads a device that never ends. Fails with "stat <path>: ...", "open <path>: ...",
// "open <path>: is a directory" or "open <path>: not a regular file" (kind Invalid for
// the last two).
[[nodiscard]] Result<platform::UniqueFd> OpenRegularFile(const std::string& path);

// Reads the whole regular file at path; a file larger than max_bytes is an error.
// Fails with OpenRegularFile's errors, "read <path>: ..." or "read <path>: file larger
// than <max_bytes> bytes" (kind Invalid).
[[nodiscard]] Result<std::string> ReadRegularFile(const std::string& path, std::size_t max_bytes);

// Creates or truncates the file and writes data; perm applies to a new file.
[[nodiscard]] Status WriteFile(const std::string& path, std::string_view data, uint32_t perm = 0644);

// Creates the directory and all missing parents with perm; an existing directory is
// success. Fails with "mkdir <path>: ...".
[[nodiscard]] Status MkdirAll(const std::string& path, uint32_t perm = 0755);

}  // namespace orvane::fs
