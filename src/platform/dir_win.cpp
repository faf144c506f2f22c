/*
 * Implements File and Dir on Windows handles. The calls used here take full paths, so a Dir keeps
 * the real path of its folder beside the handle and child() appends each name to it. That path
 * stays right because openDirectory denies delete sharing for as long as the handle lives; closing
 * the handle early would break the lookups. Names that may be links are opened as the link itself
 * and then refused by their attributes. Replace writes a temporary file in the same folder and
 * moves it over the target.
 */
#include "platform/dir.h"

#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "platform/fd.h"
#include "platform/file_info.h"
#include "platform/win_util.h"

namespace orvane::fs {

using platform::win::FilePath;
using platform::win::FinalPath;
using platform::win::FromWin;
using platform::win::Narrow;
using platform::win::UniqueHandle;

// For a file, path is the name it was opened or shown by, which Where passes on to FinalPath.
struct NativeFile {
  UniqueHandle handle;
  std::string path;  // for a directory: where it was when it was opened
};

namespace {

Result<FileInfo> handleInfo(HANDLE h, const std::string& shown) {
  BY_HANDLE_FILE_INFORMATION bhi{};
  if (!GetFileInformationByHandle(h, &bhi)) return Fail(FromWin("stat", shown, GetLastError()));
  // The size comes in two 32-bit halves: high 1 and low 5 give 4294967296 + 5 = 4294967301.
  // Without the cast the shift would be done in 32 bits.
  const uint64_t size = (static_cast<uint64_t>(bhi.nFileSizeHigh) << 32) | bhi.nFileSizeLow;
  // This structure doesn't carry the reparse tag, so the attribute alone decides here, whereas
  // Entry also looks at the tag.
  const bool link = (bhi.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return internal::infoFromAttributes(bhi.dwFileAttributes, bhi.ftLastWriteTime, size, link);
}

// A link handed to an open that must not follow links.
Error linkRefused(std::string_view op, const std::string& shown) {
  return Error(std::string(op) + " " + shown + ": is a symbolic link or junction", ErrorKind::Invalid);
}

// For files opened for reading: others may go on writing, renaming or deleting them meanwhile.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

File::File() = default;
File::File(std::unique_ptr<NativeFile> native) : native_(std::move(native)) {}
File::File(File&&) noexcept = default;
File& File::operator=(File&&) noexcept = default;
File::~File() = default;

Result<FileInfo> File::Info(const std::string& shown) const {
  return handleInfo(native_->handle.get(), shown);
}

Result<size_t> File::Read(char* buf, size_t size, const std::string& shown) {
  DWORD n = 0;
  // ReadFile takes a 32-bit count, so one call asks for at most 1 GiB. A plain cast would turn a
  // size of 4 GiB into 0, which the caller would take for the end.
  const DWORD want = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
  if (!::ReadFile(native_->handle.get(), buf, want, &n, nullptr)) {
    const DWORD err = GetLastError();
    // A pipe whose writer has closed it counts as the end, not as an error.
    if (err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE) return size_t{0};
    return Fail(FromWin("read", shown, err));
  }
  return static_cast<size_t>(n);
}

Result<std::string> File::Where() const {
  return FinalPath(native_->handle.get(), "realpath", native_->path);
}

Result<File> OpenRegular(const std::string& path) {
  platform::UniqueFd fd = TRY(OpenRegularFile(path));
  HANDLE own = nullptr;
  // fd closes its own handle when this function returns, so the File needs a duplicate that it can
  // own by itself.
  if (!DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(_get_osfhandle(fd.get())),
                       GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return Fail(FromWin("open", path, GetLastError()));
  }
  auto native = std::make_unique<NativeFile>();
  native->handle.Reset(own);
  native->path = path;
  return File(std::move(native));
}

Dir::Dir() = default;
Dir::Dir(std::unique_ptr<NativeFile> native) : native_(std::move(native)) {}
Dir::Dir(Dir&&) noexcept = default;
Dir& Dir::operator=(Dir&&) noexcept = default;
Dir::~Dir() = default;

namespace {

// Opens a directory without delete sharing: while the handle lives, nobody can rename,
// remove or replace it, so later lookups by its path reach the same folder.
Result<Dir> openDirectory(const std::string& path, const std::string& shown, bool follow) {
  // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  // Opens a link itself instead of its target, so that the attribute check below can see it.
  if (!follow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  UniqueHandle h(CreateFileW(FilePath(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr));
  if (!h.valid()) return Fail(FromWin("open", shown, GetLastError()));
  BY_HANDLE_FILE_INFORMATION bhi{};
  if (!GetFileInformationByHandle(h.get(), &bhi)) return Fail(FromWin("open", shown, GetLastError()));
  // Tested before the directory check, since a junction or directory link carries the directory
  // attribute as well.
  if (!follow && (bhi.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return Fail(linkRefused("open", shown));
  // The open above succeeds on plain files too, so they have to be turned away here.
  if (!(bhi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return Fail(Error::FromErrno("open", shown, ENOTDIR));
  auto native = std::make_unique<NativeFile>();
  // Taken from the handle, so when a link was followed the children are looked up below its
  // target. It has to run before h is moved away.
  native->path = TRY(FinalPath(h.get(), "open", shown));
  native->handle = std::move(h);
  return Dir(std::move(native));
}

// A drive root already ends in a backslash: "C:\" and "a" give "C:\a", while "C:\x" and "a" give
// "C:\x\a".
std::string child(const NativeFile& dir, const std::string& name) {
  std::string p = dir.path;
  if (!p.empty() && p.back() != '\\') p += '\\';
  return p + name;
}

}  // namespace

Result<Dir> Dir::Open(const std::string& path) { return openDirectory(path, path, true); }

Result<std::string> Dir::Where() const { return FinalPath(native_->handle.get(), "realpath", native_->path); }

Result<FileInfo> Dir::Info(const std::string& shown) const {
  return handleInfo(native_->handle.get(), shown);
}

Result<std::vector<std::string>> Dir::Names(const std::string& shown) const {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(FilePath(child(*native_, "*")).c_str(), FindExInfoBasic, &data,
                                 FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    // No match for "*" means that there is nothing to list, so the result is empty rather than an
    // error.
    if (err == ERROR_FILE_NOT_FOUND) return std::vector<std::string>{};
    return Fail(FromWin("open", shown, err));
  }
  std::vector<std::string> names;
  // FindFirstFileExW has already filled data with the first entry, so the body runs before
  // FindNextFileW is called.
  do {
    const std::wstring_view name(data.cFileName);
    if (name != L"." && name != L"..") names.push_back(Narrow(name));
  } while (FindNextFileW(find, &data));
  // Read before FindClose, which may overwrite it. The loop ends on a failure as well as at the
  // end, and only ERROR_NO_MORE_FILES means that the list is complete.
  const DWORD err = GetLastError();
  FindClose(find);
  if (err != ERROR_NO_MORE_FILES) return Fail(FromWin("readdirent", shown, err));
  std::sort(names.begin(), names.end());
  return names;
}

Result<FileInfo> Dir::Entry(const std::string& name, const std::string& shown) const {
  WIN32_FIND_DATAW data;
  // The search returns the directory's own record of the entry, so a link is described without
  // being followed.
  HANDLE find = FindFirstFileExW(FilePath(child(*native_, name)).c_str(), FindExInfoBasic, &data,
                                 FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return Fail(FromWin("lstat", shown, GetLastError()));
  FindClose(find);
  // dwReserved0 holds a reparse tag only when the attribute is set, hence the order of the two
  // tests. A reparse point with another kind of tag is not reported as a link.
  const bool link =
      (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && internal::isLinkTag(data.dwReserved0);
  const uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return internal::infoFromAttributes(data.dwFileAttributes, data.ftLastWriteTime, size, link);
}

// The mask keeps the file type bits: 0120777 gives 0120000 and is a link, 0100644 gives 0100000
// and is not.
bool Dir::IsLink(const FileInfo& info) { return (info.mode & 0170000) == 0120000; }

Result<Dir> Dir::OpenDir(const std::string& name, const std::string& shown) const {
  return openDirectory(child(*native_, name), shown, false);
}

Result<File> Dir::OpenFile(const std::string& name, const std::string& shown) const {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, so it can be refused below. With
  // FILE_FLAG_BACKUP_SEMANTICS a folder opens as well, which is why the caller has to look at
  // File::Info.
  UniqueHandle h(CreateFileW(FilePath(child(*native_, name)).c_str(), GENERIC_READ, kShareAll, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                             nullptr));
  if (!h.valid()) return Fail(FromWin("open", shown, GetLastError()));
  BY_HANDLE_FILE_INFORMATION bhi{};
  if (GetFileInformationByHandle(h.get(), &bhi) && (bhi.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return Fail(linkRefused("open", shown));
  }
  auto native = std::make_unique<NativeFile>();
  native->handle = std::move(h);
  native->path = shown;
  return File(std::move(native));
}

Status Dir::MakeDir(const std::string& name, const std::string& shown) const {
  if (!CreateDirectoryW(FilePath(child(*native_, name)).c_str(), nullptr)) {
    return Fail(FromWin("mkdir", shown, GetLastError()));
  }
  return {};
}

Status Dir::MakeFile(const std::string& name, const std::string& shown) const {
  // CREATE_NEW on the name itself, a link included: an existing (even dangling) link
  // makes the creation fail instead of creating its target.
  UniqueHandle h(CreateFileW(FilePath(child(*native_, name)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return Fail(FromWin("open", shown, GetLastError()));
  // Closed by hand to report a failure; Release keeps the destructor from closing the handle a
  // second time.
  if (!CloseHandle(h.Release())) return Fail(FromWin("close", shown, GetLastError()));
  return {};
}

Status Dir::Replace(const std::string& name, std::string_view content, uint32_t perm,
                    const std::string& shown_dir) const {
  std::string tmp_name;
  UniqueHandle tmp;
  DWORD err = 0;
  for (int attempt = 0; attempt < 16 && !tmp.valid(); ++attempt) {
    tmp_name = internal::temporaryName(name);
    // Share mode 0: nobody else can open the temporary file while it is being written.
    tmp.Reset(CreateFileW(FilePath(child(*native_, tmp_name)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!tmp.valid()) {
      // Kept in err because the calls after the loop may overwrite the thread's last error.
      err = GetLastError();
      if (err != ERROR_FILE_EXISTS) break;
    }
  }
  const std::string tmp_path = shown_dir + "\\" + tmp_name;
  const std::wstring tmp_full = FilePath(child(*native_, tmp_name));
  if (!tmp.valid()) return Fail(FromWin("open", tmp_path, err));
  // The code is passed in, so it is read before the cleanup can change it. The handle is closed
  // first because the file, opened without sharing, cannot be deleted while it is open.
  auto fail = [&](std::string_view op, DWORD code) {
    Error e = FromWin(op, tmp_path, code);
    tmp.Reset();
    DeleteFileW(tmp_full.c_str());
    return Fail(std::move(e));
  };
  while (!content.empty()) {
    DWORD n = 0;
    // WriteFile also takes a 32-bit count, so larger content goes out in pieces of at most 1 GiB,
    // and n says how far to advance.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(content.size(), 1u << 30));
    if (!::WriteFile(tmp.get(), content.data(), want, &n, nullptr)) return fail("write", GetLastError());
    content.remove_prefix(n);
  }
  // The content has to be on disk before the file takes over the final name.
  if (!FlushFileBuffers(tmp.get())) return fail("sync", GetLastError());
  // The move needs the handle closed, since the file was opened without delete sharing.
  if (!CloseHandle(tmp.Release())) return fail("close", GetLastError());
  // Only the owner's write bit matters here: 0444 makes the file read-only, 0644 leaves it
  // writable. It is set before the move, so the file appears under its final name with the
  // attribute in place.
  if (!(perm & 0200)) SetFileAttributesW(tmp_full.c_str(), FILE_ATTRIBUTE_READONLY);
  // MOVEFILE_WRITE_THROUGH makes the call return only once the move has reached the disk.
  if (!MoveFileExW(tmp_full.c_str(), FilePath(child(*native_, name)).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail("rename", GetLastError());
  }
  return {};
}

}  // namespace orvane::fs
