/*
 * Implements File and Dir on POSIX descriptors. A Dir looks names up with the *at calls relative
 * to its open descriptor, so a later rename of the folder doesn't lead them elsewhere, and the
 * descriptors it opens are handed on inside new File or Dir objects that own them. Replace builds
 * on the same calls to write a temporary file and rename it into place. Methods use native_
 * without a check, so a default-constructed or moved-from object must be assigned to before it is
 * used.
 */
#include "platform/dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "base/path.h"
#include "platform/fd.h"
#include "platform/file_info.h"

namespace orvane::fs {

struct NativeFile {
  platform::UniqueFd fd;
};

namespace {

Result<FileInfo> fstatInfo(int fd, const std::string& shown) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return Fail(Error::FromErrno("stat", shown, errno));
  return internal::infoFromStat(st);
}

// Where an open descriptor really is now: the kernel's own record of the open file.
Result<std::string> openedPath(int fd) {
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  if (n < 0) return Fail(Error::FromErrno("readlink", link, errno));
  return std::string(buf, static_cast<size_t>(n));
}

// One write may take only part of the data: of 10 bytes it may accept 4, and the loop then goes on
// with the remaining 6. A call interrupted by a signal before writing anything is repeated.
Status writeAll(int fd, std::string_view data, const std::string& shown_path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(Error::FromErrno("write", shown_path, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

File::File() = default;
File::File(std::unique_ptr<NativeFile> native) : native_(std::move(native)) {}
File::File(File&&) noexcept = default;
File& File::operator=(File&&) noexcept = default;
File::~File() = default;

Result<FileInfo> File::Info(const std::string& shown) const { return fstatInfo(native_->fd.get(), shown); }

Result<size_t> File::Read(char* buf, size_t size, const std::string& shown) {
  // Only an interrupted call is repeated. A short read is returned as it is, so a caller that
  // wants the whole file reads until it gets 0.
  for (;;) {
    const ssize_t n = ::read(native_->fd.get(), buf, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Fail(Error::FromErrno("read", shown, errno));
  }
}

Result<std::string> File::Where() const { return openedPath(native_->fd.get()); }

Result<File> OpenRegular(const std::string& path) {
  platform::UniqueFd fd = TRY(OpenRegularFile(path));
  return File(std::make_unique<NativeFile>(NativeFile{std::move(fd)}));
}

Dir::Dir() = default;
Dir::Dir(std::unique_ptr<NativeFile> native) : native_(std::move(native)) {}
Dir::Dir(Dir&&) noexcept = default;
Dir& Dir::operator=(Dir&&) noexcept = default;
Dir::~Dir() = default;

Result<Dir> Dir::Open(const std::string& path) {
  // O_DIRECTORY makes the open fail on anything but a directory; without O_NOFOLLOW a link to a
  // directory is accepted here, unlike in OpenDir.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return Fail(Error::FromErrno("open", path, errno));
  return Dir(std::make_unique<NativeFile>(NativeFile{std::move(fd)}));
}

Result<std::string> Dir::Where() const { return openedPath(native_->fd.get()); }

Result<FileInfo> Dir::Info(const std::string& shown) const { return fstatInfo(native_->fd.get(), shown); }

Result<std::vector<std::string>> Dir::Names(const std::string& shown) const {
  // A duplicate is listed, so the directory's own descriptor stays usable.
  int dup = ::fcntl(native_->fd.get(), F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return Fail(Error::FromErrno("open", shown, errno));
  DIR* dir = ::fdopendir(dup);
  if (dir == nullptr) {
    // close may change errno, so the reason is kept first. After a failed fdopendir the duplicate
    // still belongs to this method.
    int err = errno;
    ::close(dup);
    return Fail(Error::FromErrno("open", shown, err));
  }
  // From here the stream owns the duplicate, and closedir closes both. A duplicate shares its read
  // position with the original descriptor, so without the rewind a second call would start where
  // the first one ended.
  std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
  ::rewinddir(dir);
  std::vector<std::string> names;
  while (true) {
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    struct dirent* ent = ::readdir(dir);
    if (ent == nullptr) {
      if (errno != 0) return Fail(Error::FromErrno("readdirent", shown, errno));
      break;
    }
    std::string_view name = ent->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

Result<FileInfo> Dir::Entry(const std::string& name, const std::string& shown) const {
  struct stat st;
  // Without AT_SYMLINK_NOFOLLOW this would describe the link's target, and IsLink could not
  // recognise a link.
  if (::fstatat(native_->fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return Fail(Error::FromErrno("lstat", shown, errno));
  }
  return internal::infoFromStat(st);
}

bool Dir::IsLink(const FileInfo& info) { return S_ISLNK(info.mode); }

Result<Dir> Dir::OpenDir(const std::string& name, const std::string& shown) const {
  // O_NOFOLLOW applies to the last path component only, so name has to be a single entry name.
  platform::UniqueFd fd(
      ::openat(native_->fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return Fail(Error::FromErrno("open", shown, errno));
  return Dir(std::make_unique<NativeFile>(NativeFile{std::move(fd)}));
}

Result<File> Dir::OpenFile(const std::string& name, const std::string& shown) const {
  // O_NONBLOCK: a FIFO put in the file's place returns at once instead of waiting for
  // a writer; reads of a regular file behave the same either way.
  platform::UniqueFd fd(
      ::openat(native_->fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return Fail(Error::FromErrno("open", shown, errno));
  return File(std::make_unique<NativeFile>(NativeFile{std::move(fd)}));
}

Status Dir::MakeDir(const std::string& name, const std::string& shown) const {
  // The process umask can take bits away from 0755.
  if (::mkdirat(native_->fd.get(), name.c_str(), 0755) != 0)
    return Fail(Error::FromErrno("mkdir", shown, errno));
  return {};
}

Status Dir::MakeFile(const std::string& name, const std::string& shown) const {
  platform::UniqueFd file(
      ::openat(native_->fd.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file.valid()) return Fail(Error::FromErrno("open", shown, errno));
  // Closed by hand so that an error is reported; Release gives up ownership first, so the
  // destructor doesn't close the descriptor again.
  if (::close(file.Release()) != 0) return Fail(Error::FromErrno("close", shown, errno));
  return {};
}

Status Dir::Replace(const std::string& name, std::string_view content, uint32_t perm,
                    const std::string& shown_dir) const {
  const int dir_fd = native_->fd.get();
  std::string tmp_name;
  platform::UniqueFd tmp;
  // A name that is already taken leads to another random one, up to 16 tries.
  for (int attempt = 0; attempt < 16 && !tmp.valid(); ++attempt) {
    tmp_name = internal::temporaryName(name);
    // Mode 0600 keeps the content private to the owner until fchmod sets the wanted bits.
    tmp.Reset(::openat(dir_fd, tmp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // Other errors, such as a missing permission, would not go away with a different name.
    if (!tmp.valid() && errno != EEXIST) break;
  }
  std::string tmp_path = path::Join(shown_dir, tmp_name);
  if (!tmp.valid()) return Fail(Error::FromErrno("open", tmp_path, errno));

  // Builds the error before cleaning up, because closing and unlinking may change errno.
  auto fail = [&](std::string_view op) {
    Error err = Error::FromErrno(op, tmp_path, errno);
    tmp.Reset();
    ::unlinkat(dir_fd, tmp_name.c_str(), 0);
    return Fail(std::move(err));
  };
  // writeAll has already built its error, so this path cleans up without reading errno again.
  if (auto written = writeAll(tmp.get(), content, tmp_path); !written.has_value()) {
    tmp.Reset();
    ::unlinkat(dir_fd, tmp_name.c_str(), 0);
    return written;
  }
  // The mask drops file type bits, so 0100644 becomes 0644. Unlike the mode given to openat,
  // fchmod is not reduced by the umask.
  if (::fchmod(tmp.get(), static_cast<mode_t>(perm & 07777)) != 0) return fail("chmod");
  // Flushed before the rename; otherwise a crash could leave the final name on a file whose
  // content never reached the disk.
  if (::fsync(tmp.get()) != 0) return fail("sync");
  if (::close(tmp.Release()) != 0) return fail("close");
  // Both names are in the same folder, so the rename replaces the target in one step: a reader
  // opening name gets either the old file or the new one.
  if (::renameat(dir_fd, tmp_name.c_str(), dir_fd, name.c_str()) != 0) return fail("rename");
  // The new name must survive a crash too. The file itself is already saved, so a
  // folder that cannot be flushed is not reported as a failed save.
  (void)::fsync(dir_fd);
  return {};
}

}  // namespace orvane::fs
