/*
 * Implements the file-system calls with the wide-character Windows API, turning paths into Windows
 * form with FilePath and system errors into Errors with FromWin. Stat opens the target and asks
 * the handle, while Lstat asks about the name itself; both finish in infoFromAttributes. Bounded
 * and unbounded reads share readAll, and the regular-file functions share openRegular. The last
 * error must be fetched before another Windows call can replace it, so it is read right after a
 * failure.
 */
#include "platform/fs.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cerrno>

#include "base/path.h"
#include "platform/file_info.h"
#include "platform/win_util.h"

namespace orvane::fs {

namespace {

using platform::win::FilePath;
using platform::win::FromWin;
using platform::win::Narrow;
using platform::win::UniqueHandle;

// Opens path (following links) for its attributes only; directories need the backup
// flag to be opened at all.
UniqueHandle openForInfo(const std::string& path, DWORD access = FILE_READ_ATTRIBUTES,
                         DWORD extra_flags = 0) {
  return UniqueHandle(CreateFileW(FilePath(path).c_str(), access,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | extra_flags, nullptr));
}

// max_bytes counts only when bounded is true; the caller keeps ownership of h, and path serves the
// error texts alone.
Result<std::string> readAll(HANDLE h, const std::string& path, std::size_t max_bytes, bool bounded) {
  auto too_large = [&] {
    return Error("read " + path + ": file larger than " + std::to_string(max_bytes) + " bytes",
                 ErrorKind::Invalid);
  };
  std::string data;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(h, &size) && size.QuadPart > 0) {
    if (bounded && static_cast<uint64_t>(size.QuadPart) > max_bytes) return Fail(too_large());
    data.reserve(static_cast<size_t>(size.QuadPart));
  }
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      const DWORD err = GetLastError();
      // A pipe whose writer has gone and a read at the end both count as a normal end of data.
      if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) break;
      return Fail(FromWin("read", path, err));
    }
    if (n == 0) break;
    // Repeated per block, because the file may have grown since its size was taken; a total equal
    // to max_bytes still passes.
    if (bounded && data.size() + n > max_bytes) return Fail(too_large());
    data.append(buf, n);
  }
  return data;
}

// Opens a regular file for reading, refusing directories, pipes and devices.
Result<UniqueHandle> openRegular(const std::string& path) {
  const FileInfo info = TRY(Stat(path));
  // Without the backup flag the open below would refuse a directory as access denied, so it gets
  // its clear message first.
  if (info.is_dir) return Fail(Error("open " + path + ": is a directory", ErrorKind::Invalid));
  UniqueHandle h(CreateFileW(FilePath(path).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return Fail(FromWin("open", path, GetLastError()));
  // The name may have been swapped after the check; the handle tells what was opened.
  if (GetFileType(h.get()) != FILE_TYPE_DISK) {
    return Fail(Error("open " + path + ": not a regular file", ErrorKind::Invalid));
  }
  BY_HANDLE_FILE_INFORMATION bhi{};
  if (GetFileInformationByHandle(h.get(), &bhi) && (bhi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return Fail(Error("open " + path + ": is a directory", ErrorKind::Invalid));
  }
  return h;
}

}  // namespace

Result<std::vector<DirEntry>> ListDir(const std::string& path) {
  auto info = Stat(path);
  if (!info) {
    // Stat's error says stat, but callers of ListDir expect open, so it is rebuilt from errno, or
    // wrapped when errno is 0.
    const int err = info.error().Errno();
    if (err != 0) return Fail(Error::FromErrno("open", path, err));
    return Fail(Error::Wrap("open " + path, std::move(info).error()));
  }
  if (!info->is_dir) return Fail(Error::FromErrno("open", path, ENOTDIR));

  std::string pattern = path;
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW data;
  HANDLE find =
      FindFirstFileExW(FilePath(pattern).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    // The root of an empty drive has no "." entry to match, so finding nothing means an empty
    // directory; Stat has already shown that it exists.
    if (err == ERROR_FILE_NOT_FOUND) return std::vector<DirEntry>{};
    return Fail(FromWin("open", path, err));
  }
  std::vector<DirEntry> entries;
  do {
    const std::wstring_view name(data.cFileName);
    if (name == L"." || name == L"..") continue;
    DirEntry entry;
    entry.name = Narrow(name);
    const bool reparse = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // dwReserved0 holds the tag only for reparse points, and links are tested before directories
    // because a junction has both attributes. Other reparse points are typed by the rest of their
    // attributes.
    if (reparse && internal::isLinkTag(data.dwReserved0)) {
      entry.type = EntryType::Symlink;
    } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      entry.type = EntryType::Directory;
    } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
      entry.type = EntryType::Other;
    } else {
      entry.type = EntryType::File;
    }
    entries.push_back(std::move(entry));
  } while (FindNextFileW(find, &data));
  // The loop ends both after the last entry and on failure; FindClose could replace the code that
  // tells which.
  const DWORD err = GetLastError();
  FindClose(find);
  if (err != ERROR_NO_MORE_FILES) return Fail(FromWin("readdirent", path, err));
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

Result<FileInfo> Stat(const std::string& path) {
  UniqueHandle h = openForInfo(path);
  if (!h.valid()) return Fail(FromWin("stat", path, GetLastError()));
  BY_HANDLE_FILE_INFORMATION bhi{};
  if (!GetFileInformationByHandle(h.get(), &bhi)) {
    // Pipes and devices have no file information; they are neither files nor folders.
    FileInfo info;
    info.mode = S_IFCHR;
    return info;
  }
  // The size comes in two 32-bit halves, and the high one must be widened before it is shifted by
  // 32: high 1 and low 0 make 4294967296.
  const uint64_t size = (static_cast<uint64_t>(bhi.nFileSizeHigh) << 32) | bhi.nFileSizeLow;
  return internal::infoFromAttributes(bhi.dwFileAttributes, bhi.ftLastWriteTime, size, false);
}

Result<FileInfo> Lstat(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(FilePath(path).c_str(), GetFileExInfoStandard, &data)) {
    return Fail(FromWin("lstat", path, GetLastError()));
  }
  bool link = false;
  // The attributes tell that this is a reparse point but not which kind; the tag comes from a find
  // call on the same name. If that fails, link stays false.
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    WIN32_FIND_DATAW find_data;
    HANDLE find = FindFirstFileExW(FilePath(path).c_str(), FindExInfoBasic, &find_data, FindExSearchNameMatch,
                                   nullptr, 0);
    if (find != INVALID_HANDLE_VALUE) {
      link = internal::isLinkTag(find_data.dwReserved0);
      FindClose(find);
    }
  }
  const uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return internal::infoFromAttributes(data.dwFileAttributes, data.ftLastWriteTime, size, link);
}

Result<std::string> RealPath(const std::string& path) {
  UniqueHandle h = openForInfo(path, 0);
  if (!h.valid()) return Fail(FromWin("realpath", path, GetLastError()));
  return platform::win::FinalPath(h.get(), "realpath", path);
}

bool CanEnter(const std::string& path) {
  auto info = Stat(path);
  return info && info->is_dir;
}

Result<std::string> ReadFile(const std::string& path) {
  // The backup flag lets a directory be opened, so that the check below can report it as a read
  // error.
  UniqueHandle h(CreateFileW(FilePath(path).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return Fail(FromWin("open", path, GetLastError()));
  BY_HANDLE_FILE_INFORMATION bhi{};
  if (GetFileInformationByHandle(h.get(), &bhi) && (bhi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return Fail(Error::FromErrno("read", path, EISDIR));
  }
  return readAll(h.get(), path, 0, false);
}

Result<platform::UniqueFd> OpenRegularFile(const std::string& path) {
  UniqueHandle h = TRY(openRegular(path));
  // _O_BINARY keeps line endings and bytes as they are. On failure h still owns the handle and
  // closes it.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h.get()), _O_RDONLY | _O_BINARY);
  if (fd < 0) return Fail(Error::FromErrno("open", path, errno));
  h.Release();  // the descriptor owns the handle now
  return platform::UniqueFd(fd);
}

Result<std::string> ReadRegularFile(const std::string& path, std::size_t max_bytes) {
  UniqueHandle h = TRY(openRegular(path));
  return readAll(h.get(), path, max_bytes, true);
}

Status WriteFile(const std::string& path, std::string_view data, uint32_t perm) {
  // Only the owner's write bit matters: 0644 gives a normal file, 0444 a read-only one, which this
  // handle can still fill.
  const DWORD attributes = (perm & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  UniqueHandle h(CreateFileW(FilePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                             nullptr, CREATE_ALWAYS, attributes, nullptr));
  if (!h.valid()) return Fail(FromWin("open", path, GetLastError()));
  while (!data.empty()) {
    DWORD n = 0;
    // WriteFile takes a 32-bit count, so large data goes out in pieces of at most 1 GiB: 2.5 GiB
    // needs at least three calls.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
    if (!::WriteFile(h.get(), data.data(), want, &n, nullptr))
      return Fail(FromWin("write", path, GetLastError()));
    data.remove_prefix(n);
  }
  if (!CloseHandle(h.Release())) return Fail(FromWin("close", path, GetLastError()));
  return {};
}

Status MkdirAll(const std::string& path, uint32_t perm) {
  if (auto st = Stat(path)) {
    if (st->is_dir) return {};
    return Fail(Error::FromErrno("mkdir", path, ENOTDIR));
  }
  std::string parent = path::Dir(path);
  // A parent ending in a separator is a root such as C:\, which cannot be created, so the
  // recursion stops there.
  if (parent != path && parent != "." && !parent.empty() && parent.back() != '\\' && parent.back() != '/') {
    TRY(MkdirAll(parent, perm));
  }
  if (!CreateDirectoryW(FilePath(path).c_str(), nullptr)) {
    // Saved before Stat, whose own calls could overwrite it.
    const DWORD err = GetLastError();
    // Someone else may have created it meanwhile.
    if (err == ERROR_ALREADY_EXISTS) {
      if (auto st = Stat(path); st && st->is_dir) return {};
    }
    return Fail(FromWin("mkdir", path, err));
  }
  return {};
}

}  // namespace orvane::fs
