/*
 * Lists, inspects, reads and writes files through POSIX calls and turns failed calls into Errors
 * that carry the call's name, the path and errno. Stat and Lstat share InfoFromStat, and
 * ReadRegularFile gets its descriptor from OpenRegularFile, which checks the type on the open file
 * and not on the name. The read and write loops retry when a signal interrupts them and accept
 * short transfers. Descriptors are held by a UniqueFd or a DIR pointer, so early returns close
 * them.
 */
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/path.h"
#include "platform/fd.h"

namespace orvane::fs {

namespace {

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

EntryType TypeFromMode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryType::Directory;
  if (S_ISLNK(mode)) return EntryType::Symlink;
  if (S_ISREG(mode)) return EntryType::File;
  return EntryType::Other;
}

FileInfo InfoFromStat(const struct stat& st) {
  FileInfo info;
  info.is_dir = S_ISDIR(st.st_mode);
  info.is_regular = S_ISREG(st.st_mode);
  info.size = st.st_size;
  info.mode = st.st_mode;
  info.modified = Time::FromUnix(st.st_mtim.tv_sec, static_cast<int32_t>(st.st_mtim.tv_nsec));
  return info;
}

}  // namespace

Result<std::vector<DirEntry>> ListDir(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(Error::FromErrno("open", path, errno));
  std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
  if (!dir) {
    // fdopendir takes over fd only on success, so it must be closed by hand here, and errno is
    // saved first because close may change it.
    int err = errno;
    ::close(fd);
    return Fail(Error::FromErrno("open", path, err));
  }
  std::vector<DirEntry> entries;
  while (true) {
    // readdir returns null both at the end and on failure; only errno, cleared beforehand, tells
    // them apart.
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
      case DT_DIR: entry.type = EntryType::Directory; break;
      case DT_REG: entry.type = EntryType::File; break;
      case DT_LNK: entry.type = EntryType::Symlink; break;
      case DT_UNKNOWN: {
        // Some file systems do not report types in listings; ask for this entry.
        struct stat st;
        // If this fails, for example because the entry has just been removed, the type stays Other
        // and the listing goes on.
        if (fstatat(dirfd(dir.get()), name, &st, AT_SYMLINK_NOFOLLOW) == 0) entry.type = TypeFromMode(st.st_mode);
        break;
      }
      default: entry.type = EntryType::Other; break;
    }
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

Result<FileInfo> Stat(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Fail(Error::FromErrno("stat", path, errno));
  return InfoFromStat(st);
}

Result<FileInfo> Lstat(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return Fail(Error::FromErrno("lstat", path, errno));
  return InfoFromStat(st);
}

Result<std::string> ReadFile(const std::string& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return Fail(Error::FromErrno("open", path, errno));
  std::string data;
  struct stat st;
  // The size is only a hint that saves reallocations; the loop reads to the end whatever fstat
  // said.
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
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; the type check below then
  // refuses it.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return Fail(Error::FromErrno("open", path, errno));
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return Fail(Error::FromErrno("stat", path, errno));
  if (!S_ISREG(st.st_mode)) return Fail("open " + path + ": not a regular file", ErrorKind::Invalid);
  // The caller gets an ordinary blocking descriptor: only O_NONBLOCK is removed from the flags.
  int flags = fcntl(fd.get(), F_GETFL);
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return Fail(Error::FromErrno("open", path, errno));
  }
  return fd;
}

Result<std::string> ReadRegularFile(const std::string& path, std::size_t max_bytes) {
  platform::UniqueFd fd = TRY(OpenRegularFile(path));
  std::string data;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(Error::FromErrno("read", path, errno));
    }
    if (n == 0) break;
    // Checked before appending, so data never exceeds max_bytes: with a limit of 4, a 5-byte read
    // fails as 0 + 5 > 4, while a limit of 5 passes.
    if (data.size() + static_cast<size_t>(n) > max_bytes) {
      return Fail("read " + path + ": file larger than " + std::to_string(max_bytes) + " bytes",
                  ErrorKind::TooLarge);
    }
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
    // write may take only part: if 4 of 10 bytes go out, the next round sends the other 6.
    data.remove_prefix(static_cast<size_t>(n));
  }
  // Closing by hand reports errors that show up only at close; Release keeps the UniqueFd
  // destructor from closing the same number again.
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
  // Parents come first; the recursion ends at an existing directory, at "." or "/", or where Dir
  // returns its own argument.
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
