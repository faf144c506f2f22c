// File-system calls with the platform's error texts ("open /x: No such file or
// directory"). Every handle is closed before the call returns.
#pragma once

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
};

// The entries of a directory (without "." and ".."), in ascending byte order of names.
// Fails with "open <path>: ..." when the directory cannot be opened or read.
[[nodiscard]] Result<std::vector<DirEntry>> ListDir(const std::string& path);

// Status of a path, following symbolic links. Fails with "stat <path>: ...".
[[nodiscard]] Result<FileInfo> Stat(const std::string& path);
// Status of a path itself, not following a final symbolic link ("lstat <path>: ...").
[[nodiscard]] Result<FileInfo> Lstat(const std::string& path);

// The whole content of a file. Fails with "open <path>: ..." or "read <path>: ..."
// (reading a directory fails with "read <path>: Is a directory").
[[nodiscard]] Result<std::string> ReadFile(const std::string& path);

// Opens a regular file for reading without ever blocking on what the path names: the
// open itself is non-blocking (a FIFO or device cannot hang the caller), then anything
// but a regular file is refused and the descriptor switched back to blocking reads.
// Follows symbolic links. Fails with "open <path>: ..." and, for a directory, FIFO,
// socket or device, "open <path>: not a regular file" (kind Invalid).
[[nodiscard]] Result<platform::UniqueFd> OpenRegularFile(const std::string& path);

// The whole content of a regular file (opened as OpenRegularFile does), at most
// max_bytes long. Fails as OpenRegularFile, with "read <path>: ..." on a read error,
// and with "read <path>: file larger than <max_bytes> bytes" (kind TooLarge) when the
// file holds more.
[[nodiscard]] Result<std::string> ReadRegularFile(const std::string& path, std::size_t max_bytes);

// Creates or truncates the file and writes data; perm applies to a new file.
[[nodiscard]] Status WriteFile(const std::string& path, std::string_view data, uint32_t perm = 0644);

// Creates the directory and all missing parents with perm; an existing directory is
// success. Fails with "mkdir <path>: ...".
[[nodiscard]] Status MkdirAll(const std::string& path, uint32_t perm = 0755);

}  // namespace orvane::fs
