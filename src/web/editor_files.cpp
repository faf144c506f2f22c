#include "web/editor_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

#include "base/path.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "platform/fd.h"
#include "platform/fs.h"

namespace orvane::web::internal {

namespace {

using platform::UniqueFd;

constexpr std::string_view kOutside = "Datei liegt ausserhalb des Projekts";
constexpr std::string_view kReadOnly = "diese sensible oder generierte Datei ist in der WebIDE schreibgeschuetzt";

constexpr std::string_view kProtectedNames[] = {".env", "credentials", "credentials.json"};
constexpr std::string_view kProtectedPrefixes[] = {".env."};
constexpr std::string_view kProtectedSuffixes[] = {".pem", ".key", ".pfx", ".p12", ".lock", "-lock.json", "go.sum"};

// All symbolic links of p resolved; the file must exist.
Result<std::string> realPath(const std::string& p) {
  char buf[PATH_MAX];
  if (::realpath(p.c_str(), buf) == nullptr) return Fail(Error::FromErrno("realpath", p, errno));
  return std::string(buf);
}

// target lies in root or below it; both are real, absolute paths.
bool within(const std::string& root, const std::string& target) {
  if (root == "/") return true;
  return target == root || (target.size() > root.size() && HasPrefix(target, root) && target[root.size()] == '/');
}

// "..", or "../..." after cleaning: the path climbs out of the directory it starts in.
bool climbsOut(const std::string& cleaned) {
  return cleaned == ".." || HasPrefix(cleaned, std::string("..") + path::kSeparator);
}

// Where an open descriptor really is now, whatever the path it was opened by has become
// since: the kernel's own record of the open file.
Result<std::string> openedPath(int fd) {
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  char buf[PATH_MAX];
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  if (n < 0) return Fail(Error::FromErrno("readlink", link, errno));
  return std::string(buf, static_cast<size_t>(n));
}

struct resolvedFile {
  std::string project;  // the real project directory
  std::string file;     // the real file path inside it
};

Result<resolvedFile> resolveInProject(const std::string& project_dir, std::string_view rel) {
  std::string_view trimmed = TrimSpace(rel);
  // A NUL byte would end the path early for the system calls, so that they name
  // another file than the one every check here looked at.
  if (trimmed.empty() || path::IsAbs(trimmed) || trimmed.find('\0') != std::string_view::npos) {
    return Fail("ungueltiger Dateipfad", ErrorKind::Invalid);
  }
  std::string with_separators(trimmed);
  for (char& c : with_separators) {
    if (c == '/') c = path::kSeparator;
  }
  std::string cleaned = path::Clean(with_separators);
  if (cleaned == "." || climbsOut(cleaned)) return Fail(std::string(kOutside), ErrorKind::Invalid);

  resolvedFile r;
  r.project = TRY_WRAP(realPath(project_dir), "Projektpfad aufloesen");
  r.file = TRY_WRAP(realPath(path::Join(r.project, cleaned)), "Datei aufloesen");
  if (!within(r.project, r.file)) return Fail(std::string(kOutside), ErrorKind::Invalid);

  auto info = fs::Stat(r.file);
  if (!info.has_value()) return FailWrap("Datei pruefen", std::move(info).error());
  if (!info->is_regular) return Fail("nur regulaere Dateien koennen bearbeitet werden", ErrorKind::Invalid);
  if (info->size > kMaxEditorFileBytes) return Fail("Datei ist groesser als 2 MiB", ErrorKind::TooLarge);
  return r;
}

// The last element of a path whose elements are separated by "/" or the platform's.
std::string_view lastElement(std::string_view p) {
  size_t cut = p.find_last_of(std::string_view(path::kSeparator == '/' ? "/" : "/\\"));
  return cut == std::string_view::npos ? p : p.substr(cut + 1);
}

std::string temporaryName(std::string_view base) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  // Shortened so that the name stays within the file system's limit also for a file
  // whose own name nearly reaches it.
  std::string name = "." + std::string(base.substr(0, 200)) + ".orvane-";
  for (int i = 0; i < 8; ++i) name += kDigits[random() % 36];
  return name;
}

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

// Writes content into a new temporary file in the folder dir_fd and renames it over
// name; on failure removes the temporary file and leaves name as it was.
Status replaceAtomically(int dir_fd, const std::string& dir, const std::string& name, std::string_view content,
                         mode_t perm) {
  std::string tmp_name;
  UniqueFd tmp;
  for (int attempt = 0; attempt < 16 && !tmp.valid(); ++attempt) {
    tmp_name = temporaryName(name);
    tmp.Reset(::openat(dir_fd, tmp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!tmp.valid() && errno != EEXIST) break;
  }
  std::string tmp_path = path::Join(dir, tmp_name);
  if (!tmp.valid()) return Fail(Error::FromErrno("open", tmp_path, errno));

  auto fail = [&](std::string_view op) {
    Error err = Error::FromErrno(op, tmp_path, errno);
    tmp.Reset();
    ::unlinkat(dir_fd, tmp_name.c_str(), 0);
    return Fail(std::move(err));
  };
  if (auto written = writeAll(tmp.get(), content, tmp_path); !written.has_value()) {
    tmp.Reset();
    ::unlinkat(dir_fd, tmp_name.c_str(), 0);
    return written;
  }
  if (::fchmod(tmp.get(), perm) != 0) return fail("chmod");
  if (::fsync(tmp.get()) != 0) return fail("sync");
  if (::close(tmp.Release()) != 0) return fail("close");
  if (::renameat(dir_fd, tmp_name.c_str(), dir_fd, name.c_str()) != 0) return fail("rename");
  // The new name must survive a crash too. The file itself is already saved, so a
  // folder that cannot be flushed is not reported as a failed save.
  (void)::fsync(dir_fd);
  return {};
}

}  // namespace

bool isProtectedEditorPath(std::string_view path) {
  std::string cleaned = path::Clean(path);
  if (path.empty() || cleaned == ".") return false;
  std::string name = utf8::Lower(lastElement(cleaned));
  for (auto n : kProtectedNames) {
    if (name == n) return true;
  }
  for (auto p : kProtectedPrefixes) {
    if (HasPrefix(name, p)) return true;
  }
  for (auto s : kProtectedSuffixes) {
    if (HasSuffix(name, s)) return true;
  }
  return false;
}

Result<std::string> resolveEditorFile(const std::string& project_dir, std::string_view rel) {
  resolvedFile r = TRY(resolveInProject(project_dir, rel));
  return std::move(r.file);
}

bool isProtectedEditorFile(const std::string& project_dir, std::string_view rel) {
  if (isProtectedEditorPath(TrimSpace(rel))) return true;
  auto resolved = resolveEditorFile(project_dir, rel);
  return resolved.has_value() && isProtectedEditorPath(*resolved);
}

Result<std::string> readEditorFile(const std::string& project_dir, std::string_view rel) {
  resolvedFile r = TRY(resolveInProject(project_dir, rel));
  // Between the checks and this open the path may have been changed; the descriptor
  // tells what was really opened, and that must still be a file in the project.
  auto opened = fs::OpenRegularFile(r.file);
  if (!opened.has_value()) return FailWrap("Datei lesen", std::move(opened).error());
  UniqueFd fd = std::move(opened).value();
  auto where = openedPath(fd.get());
  if (!where.has_value()) return FailWrap("Datei lesen", std::move(where).error());
  if (!within(r.project, *where)) return Fail(std::string(kOutside), ErrorKind::Invalid);

  std::string data;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailWrap("Datei lesen", Error::FromErrno("read", r.file, errno));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    // The file may have grown since it was examined.
    if (data.size() > static_cast<size_t>(kMaxEditorFileBytes)) {
      return Fail("Datei ist groesser als 2 MiB", ErrorKind::TooLarge);
    }
  }
  if (data.find('\0') != std::string::npos || !utf8::Valid(data)) {
    return Fail("Binaerdateien koennen nicht bearbeitet werden", ErrorKind::Invalid);
  }
  return data;
}

Status writeEditorFile(const std::string& project_dir, std::string_view rel, std::string_view content) {
  if (isProtectedEditorPath(TrimSpace(rel))) return Fail(std::string(kReadOnly), ErrorKind::Invalid);
  resolvedFile r = TRY(resolveInProject(project_dir, rel));
  if (isProtectedEditorPath(r.file)) return Fail(std::string(kReadOnly), ErrorKind::Invalid);
  if (content.size() > static_cast<size_t>(kMaxEditorFileBytes)) {
    return Fail("Inhalt ist groesser als 2 MiB", ErrorKind::TooLarge);
  }

  // Everything from here works relative to the opened folder, so a folder on the way
  // that is swapped for a link after the checks cannot send the write elsewhere.
  std::string dir = path::Dir(r.file);
  std::string name = path::Base(r.file);
  UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd.valid()) return FailWrap("Datei pruefen", Error::FromErrno("open", dir, errno));
  auto where = openedPath(dir_fd.get());
  if (!where.has_value()) return FailWrap("Datei pruefen", std::move(where).error());
  if (!within(r.project, *where)) return Fail(std::string(kOutside), ErrorKind::Invalid);

  struct stat st;
  if (::fstatat(dir_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return FailWrap("Datei pruefen", Error::FromErrno("stat", r.file, errno));
  }
  // A link put in the file's place after the checks is not written through.
  if (!S_ISREG(st.st_mode)) return Fail("nur regulaere Dateien koennen bearbeitet werden", ErrorKind::Invalid);

  auto saved = replaceAtomically(dir_fd.get(), *where, name, content, st.st_mode & 07777);
  if (!saved.has_value()) return FailWrap("Datei speichern", std::move(saved).error());
  return {};
}

Result<createdEditorEntry> createEditorEntry(const std::string& project_dir, std::string_view path_field,
                                             std::string_view kind) {
  std::string slashed(path_field);
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  std::string requested(TrimSpace(slashed));
  std::string cleaned = path::Clean(requested);
  if (requested.empty() || path::IsAbs(requested) || requested == ".." || climbsOut(cleaned) ||
      isProtectedEditorPath(requested) || requested.find('\0') != std::string::npos) {
    return Fail("ungueltiger oder geschuetzter Pfad", ErrorKind::Invalid);
  }

  std::string project = TRY(realPath(project_dir));
  std::string joined = path::Join(project, requested);
  auto parent = realPath(path::Dir(joined));
  if (!parent.has_value()) return Fail("übergeordneter Ordner existiert nicht", ErrorKind::NotFound);
  if (!within(project, *parent)) return Fail("Pfad liegt ausserhalb des Projekts", ErrorKind::Invalid);

  // Created relative to the opened parent folder, never through a link: a broken link
  // at the name counts as something that exists, instead of having its target created.
  std::string name = path::Base(joined);
  UniqueFd dir_fd(::open(parent->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd.valid()) return Fail("übergeordneter Ordner existiert nicht", ErrorKind::NotFound);
  auto where = openedPath(dir_fd.get());
  if (!where.has_value() || !within(project, *where)) {
    return Fail("Pfad liegt ausserhalb des Projekts", ErrorKind::Invalid);
  }
  struct stat st;
  if (joined == project || ::fstatat(dir_fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
    return Fail("Datei oder Ordner existiert bereits", ErrorKind::Conflict);
  }

  createdEditorEntry created;
  created.IsFolder = kind == "folder";
  created.Path = requested;
  std::string target = path::Join(*where, name);
  if (created.IsFolder) {
    if (::mkdirat(dir_fd.get(), name.c_str(), 0755) != 0) {
      return FailWrap("anlegen", Error::FromErrno("mkdir", target, errno));
    }
  } else {
    UniqueFd file(::openat(dir_fd.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.valid()) return FailWrap("anlegen", Error::FromErrno("open", target, errno));
    if (::close(file.Release()) != 0) return FailWrap("anlegen", Error::FromErrno("close", target, errno));
  }
  return created;
}

namespace {

struct modeByName {
  std::string_view key;  // a file extension, lower case; or a whole file name
  editorMode mode;
};

constexpr editorMode kGo{"go", "text/x-go"};
constexpr editorMode kJavaScript{"javascript", "text/javascript"};
constexpr editorMode kMarkdown{"markdown", "text/x-markdown"};
constexpr editorMode kPython{"python", "text/x-python"};
constexpr editorMode kYaml{"yaml", "text/x-yaml"};

// Whole file names the mode index matches first (case as noted per entry).
constexpr modeByName kFileNames[] = {{"BUCK", kPython}, {"BUILD", kPython}};  // exact case
constexpr std::string_view kGithubMarkdownNames[] = {"readme.md", "contributing.md", "history.md"};  // any case

// Extensions in the mode index's order; it compares the lower-cased extension.
constexpr modeByName kExtensions[] = {
    {"pyx", {"python", "text/x-cython"}}, {"pxd", {"python", "text/x-cython"}}, {"pxi", {"python", "text/x-cython"}},
    {"go", kGo},
    {"js", kJavaScript},
    {"json", {"javascript", "application/json"}}, {"map", {"javascript", "application/json"}},
    {"jsonld", {"javascript", "application/ld+json"}},
    {"markdown", kMarkdown}, {"md", kMarkdown}, {"mkd", kMarkdown},
    {"bzl", kPython}, {"py", kPython}, {"pyw", kPython},
    {"ts", {"javascript", "application/typescript"}},
    {"yaml", kYaml}, {"yml", kYaml},
};

}  // namespace

editorMode editorModeFor(std::string_view path) {
  std::string_view name = lastElement(path);
  for (const auto& entry : kFileNames) {
    if (name == entry.key) return entry.mode;
  }
  std::string lower = AsciiLower(name);
  for (auto gfm : kGithubMarkdownNames) {
    if (lower == gfm) return kMarkdown;
  }
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
  std::string ext = AsciiLower(name.substr(dot + 1));
  for (const auto& entry : kExtensions) {
    if (ext == entry.key) return entry.mode;
  }
  return {};
}

}  // namespace orvane::web::internal
