/*
 * Implements the file-system calls on POSIX, reporting failures as Errors that name the step and
 * the path. Stat and Lstat hand their result to infoFromStat, which also fills in the owner.
 * ReadRegularFile builds on OpenRegularFile, which checks the type by name, opens, and checks
 * again on the descriptor, so the order of these steps matters. The read and write loops retry
 * interrupted calls and cope with short transfers. MkdirAll calls itself for missing parents
 * before creating the last directory.
 */
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/path.h"
#include "platform/fd.h"
#include "platform/file_info.h"

namespace orvane::fs {

namespace {

// closedir also closes the descriptor that fdopendir took over, so ListDir never closes fd itself
// once dir is set.
struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

EntryType TypeFromMode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryType::Directory;
  if (S_ISLNK(mode)) return EntryType::Symlink;
  if (S_ISREG(mode)) return EntryType::File;
  return EntryType::Other;
}

}  // namespace

Result<std::vector<DirEntry>> ListDir(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(Error::FromErrno("open", path, errno));
  std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
  if (!dir) {
    // A failed fdopendir leaves fd with the caller; errno is saved because close may overwrite it
    // before the Error is built.
    int err = errno;
    ::close(fd);
    return Fail(Error::FromErrno("open", path, err));
  }
  std::vector<DirEntry> entries;
  while (true) {
    // A null from readdir means either the end or an error, and errno is left alone at the end, so
    // a stale value would look like a failure.
    errno = 0;
    struct dirent* ent = readdir(dir.get());
    if (ent == nullptr) {
      if (errno != 0) return Fail(Error::FromErrno("readdirent", path, errno));
      break;
    }
    const char* name = ent->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    DirEntry entry;
    entry.name = name;
    switch (ent->d_type) {
      case DT_DIR:
        entry.type = EntryType::Directory;
        break;
      case DT_REG:
        entry.type = EntryType::File;
        break;
      case DT_LNK:
        entry.type = EntryType::Symlink;
        break;
      case DT_UNKNOWN: {
        // Some file systems do not report types in listings; ask for this entry.
        struct stat st;
        // AT_SYMLINK_NOFOLLOW keeps a link a Symlink; when the call fails, the entry stays in the
        // list as Other.
        if (fstatat(dirfd(dir.get()), name, &st, AT_SYMLINK_NOFOLLOW) == 0)
          entry.type = TypeFromMode(st.st_mode);
        break;
      }
      default:
        entry.type = EntryType::Other;
        break;
    }
    entries.push_back(std::move(entry));
  }
  // std::string compares bytes as unsigned values, so "B" sorts before "a" and the order does not
  // depend on the locale.
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

Result<FileInfo> Stat(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Fail(Error::FromErrno("stat", path, errno));
  return internal::infoFromStat(st);
}

Result<FileInfo> Lstat(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return Fail(Error::FromErrno("lstat", path, errno));
  return internal::infoFromStat(st);
}

Result<std::string> RealPath(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return Fail(Error::FromErrno("realpath", path, errno));
  return std::string(buf);
}

bool CanEnter(const std::string& path) {
  struct stat st;
  // X_OK on a directory means permission to search it; the directory test is needed because an
  // executable file passes access as well.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

Result<std::string> ReadFile(const std::string& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return Fail(Error::FromErrno("open", path, errno));
  std::string data;
  struct stat st;
  // Only a regular file has a size worth reserving; pipes and devices are read until end of file
  // without one.
  if (fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    data.reserve(static_cast<size_t>(st.st_size));
  }
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(Error::FromErrno("read", path, errno));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

Result<platform::UniqueFd> OpenRegularFile(const std::string& path) {
  // Asking first keeps a device or pipe from ever being opened: opening some devices has
  // effects of its own. The second check on the open descriptor closes the window in
  // which the name could be swapped for something else.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Fail(Error::FromErrno("stat", path, errno));
  // Both checks share this lambda, so a directory gets the same message whether it is found before
  // or after the open.
  auto refuse = [&](mode_t mode) -> Error {
    if (S_ISDIR(mode)) return Error("open " + path + ": is a directory", ErrorKind::Invalid);
    return Error("open " + path + ": not a regular file", ErrorKind::Invalid);
  };
  if (!S_ISREG(st.st_mode)) return Fail(refuse(st.st_mode));
  // O_NONBLOCK: should the name have become a FIFO meanwhile, the open still returns at
  // once instead of waiting for a writer.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return Fail(Error::FromErrno("open", path, errno));
  // This overwrites st with the facts of the opened file, which a later rename of the path cannot
  // redirect.
  if (fstat(fd.get(), &st) != 0) return Fail(Error::FromErrno("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return Fail(refuse(st.st_mode));
  // Reads of a regular file behave the same either way; clear the flag for clarity.
  const int flags = fcntl(fd.get(), F_GETFL);
  if (flags >= 0) (void)fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

Result<std::string> ReadRegularFile(const std::string& path, std::size_t max_bytes) {
  platform::UniqueFd fd = TRY(OpenRegularFile(path));
  auto too_large = [&] {
    return Error("read " + path + ": file larger than " + std::to_string(max_bytes) + " bytes",
                 ErrorKind::Invalid);
  };
  std::string data;
  struct stat st;
  if (fstat(fd.get(), &st) == 0 && st.st_size > 0) {
    // Refusing by size first avoids reserving memory for, and reading, a file already known to be
    // too large.
    if (static_cast<uint64_t>(st.st_size) > max_bytes) return Fail(too_large());
    data.reserve(static_cast<size_t>(st.st_size));
  }
  // The size may change while reading; the bound holds for what is actually read.
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(Error::FromErrno("read", path, errno));
    }
    if (n == 0) break;
    // A file that reported 8 bytes under a limit of 10 but grew to 12 is caught here: 0 + 12 > 10.
    if (data.size() + static_cast<size_t>(n) > max_bytes) return Fail(too_large());
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

Status WriteFile(const std::string& path, std::string_view data, uint32_t perm) {
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, perm));
  if (!fd.valid()) return Fail(Error::FromErrno("open", path, errno));
  while (!data.empty()) {
    ssize_t n = ::write(fd.get(), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(Error::FromErrno("write", path, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  // After Release the descriptor has no owner, so this is its one close; a late write error can
  // surface here.
  if (::close(fd.Release()) != 0) return Fail(Error::FromErrno("close", path, errno));
  return {};
}

Status MkdirAll(const std::string& path, uint32_t perm) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Fail(Error::FromErrno("mkdir", path, ENOTDIR));
  }
  std::string parent = path::Dir(path);
  // For a/b/c with only a present, the call for a/b runs first, finds a in turn and creates a/b.
  // An ancestor that is a file ends it with ENOTDIR under that ancestor's name.
  if (parent != path && parent != "." && parent != "/") {
    TRY(MkdirAll(parent, perm));
  }
  if (::mkdir(path.c_str(), perm) != 0) {
    int err = errno;
    // Someone else may have created it meanwhile.
    if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return Fail(Error::FromErrno("mkdir", path, err));
  }
  return {};
}

}  // namespace orvane::fs
