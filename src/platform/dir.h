// Open directories and files, for walks and writes that must not be led elsewhere by a
// folder or file that is swapped for a link after it was checked (the project download
// and the web editor). Every name is looked up inside an open directory, links among
// the names are never followed, and where a directory or file really is comes from the
// system's record of the open handle, not from the path it was opened by. On Windows an
// open directory is held without delete sharing, so it cannot be renamed or replaced
// while orvane holds it.
//
// Messages read as in fs.h: "<op> <shown>: <reason>", where `shown` is the path the
// caller names the entry by; an entry that does not exist has kind NotFound (Errno
// ENOENT), one that exists where it must not has Errno EEXIST.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/fs.h"

namespace orvane::fs {

struct NativeFile;  // the platform's handle; owned, closed with the File or Dir

// An open file, read from its current position.
class File {
 public:
  File();
  explicit File(std::unique_ptr<NativeFile> native);
  File(File&&) noexcept;
  File& operator=(File&&) noexcept;
  ~File();

  // Status of the open file: "stat <shown>: ...".
  [[nodiscard]] Result<FileInfo> Info(const std::string& shown) const;
  // Up to size bytes; 0 at the end. "read <shown>: ...".
  [[nodiscard]] Result<size_t> Read(char* buf, size_t size, const std::string& shown);
  // The absolute path the open file has now.
  [[nodiscard]] Result<std::string> Where() const;

 private:
  std::unique_ptr<NativeFile> native_;
};

// Opens a regular file for reading as OpenRegularFile (fs.h) does, with its errors.
[[nodiscard]] Result<File> OpenRegular(const std::string& path);

// An open directory.
class Dir {
 public:
  Dir();
  explicit Dir(std::unique_ptr<NativeFile> native);
  Dir(Dir&&) noexcept;
  Dir& operator=(Dir&&) noexcept;
  ~Dir();

  // Opens path, following links, as a directory: "open <path>: ...".
  [[nodiscard]] static Result<Dir> Open(const std::string& path);

  // The absolute path the open directory has now.
  [[nodiscard]] Result<std::string> Where() const;
  // Status of the directory itself: "stat <shown>: ...".
  [[nodiscard]] Result<FileInfo> Info(const std::string& shown) const;
  // Its names (without "." and ".."), in ascending byte order: "open <shown>: ..." or
  // "readdirent <shown>: ...".
  [[nodiscard]] Result<std::vector<std::string>> Names(const std::string& shown) const;
  // Status of the entry name, a link taken as the link itself: "lstat <shown>: ...".
  // FileInfo::mode tells a link (S_IFLNK bits) from a file or directory.
  [[nodiscard]] Result<FileInfo> Entry(const std::string& name, const std::string& shown) const;
  // True when the entry is a symbolic link (or a junction on Windows).
  static bool IsLink(const FileInfo& info);

  // The subdirectory name, refusing a link: "open <shown>: ...".
  [[nodiscard]] Result<Dir> OpenDir(const std::string& name, const std::string& shown) const;
  // The entry name for reading, refusing a link and never waiting on a pipe: "open
  // <shown>: ...". The caller checks File::Info for a regular file.
  [[nodiscard]] Result<File> OpenFile(const std::string& name, const std::string& shown) const;

  // A new folder name: "mkdir <shown>: ..." (EEXIST when anything is there already).
  [[nodiscard]] Status MakeDir(const std::string& name, const std::string& shown) const;
  // A new empty file name, failing when anything, even a broken link, has the name:
  // "open <shown>: ...".
  [[nodiscard]] Status MakeFile(const std::string& name, const std::string& shown) const;
  // Writes content into a new temporary file in this folder (named after name, with
  // the permission bits perm where the system has them), flushes it and renames it over
  // name; on failure removes the temporary file and leaves name as it was. shown_dir
  // names the folder in messages ("open <shown_dir>/<temp>: ...", "rename ...").
  [[nodiscard]] Status Replace(const std::string& name, std::string_view content, uint32_t perm,
                               const std::string& shown_dir) const;

 private:
  std::unique_ptr<NativeFile> native_;
};

}  // namespace orvane::fs
