#include "web/editor_files.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "base/path.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "platform/dir.h"
#include "platform/fs.h"

namespace orvane::web::internal {

namespace {

constexpr std::string_view kOutside = "Datei liegt ausserhalb des Projekts";
constexpr std::string_view kReadOnly =
    "diese sensible oder generierte Datei ist in der WebIDE schreibgeschuetzt";

constexpr std::string_view kProtectedNames[] = {".env", "credentials", "credentials.json"};
constexpr std::string_view kProtectedPrefixes[] = {".env."};
constexpr std::string_view kProtectedSuffixes[] = {".pem",  ".key",       ".pfx",  ".p12",
                                                   ".lock", "-lock.json", "go.sum"};

// All symbolic links of p resolved; the file must exist.
Result<std::string> realPath(const std::string& p) { return fs::RealPath(p); }

// target lies in root or below it; both are real, absolute paths.
bool within(const std::string& root, const std::string& target) {
  if (path::Dir(root) == root) return true;  // a file-system root ("/", "C:\\")
  return target == root ||
         (target.size() > root.size() && HasPrefix(target, root) && target[root.size()] == path::kSeparator);
}

// "..", or "../..." after cleaning: the path climbs out of the directory it starts in.
bool climbsOut(const std::string& cleaned) {
  return cleaned == ".." || HasPrefix(cleaned, std::string("..") + path::kSeparator);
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
  auto opened = fs::OpenRegular(r.file);
  if (!opened.has_value()) return FailWrap("Datei lesen", std::move(opened).error());
  fs::File file = std::move(opened).value();
  auto where = file.Where();
  if (!where.has_value()) return FailWrap("Datei lesen", std::move(where).error());
  if (!within(r.project, *where)) return Fail(std::string(kOutside), ErrorKind::Invalid);

  std::string data;
  char buf[65536];
  while (true) {
    auto n = file.Read(buf, sizeof buf, r.file);
    if (!n.has_value()) return FailWrap("Datei lesen", std::move(n).error());
    if (*n == 0) break;
    data.append(buf, *n);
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

Result<fileHead> readProjectFileHead(const std::string& project_dir, std::string_view rel, size_t max) {
  const std::string project = TRY(realPath(project_dir));
  const std::string shown = path::Join(project_dir, rel);
  fs::File file = TRY(fs::OpenRegular(shown));
  const std::string where = TRY(file.Where());
  if (!within(project, where)) return Fail(shown + ": leads outside the project folder", ErrorKind::Invalid);

  fileHead head;
  char buf[65536];
  // One byte more than is kept tells whether the file goes on.
  while (head.Text.size() <= max) {
    const size_t n = TRY(file.Read(buf, std::min(sizeof buf, max + 1 - head.Text.size()), shown));
    if (n == 0) return head;
    head.Text.append(buf, n);
  }
  head.Cut = true;
  head.Text.resize(max);
  if (size_t last_line_end = head.Text.rfind('\n'); last_line_end != std::string::npos) {
    head.Text.resize(last_line_end + 1);
  } else {
    // No line end at all: drop the bytes of a UTF-8 sequence the cut went through.
    size_t keep = head.Text.size();
    size_t back = 0;
    while (back < 3 && keep > back && (static_cast<unsigned char>(head.Text[keep - 1 - back]) & 0xC0) == 0x80)
      ++back;
    if (keep > back && (static_cast<unsigned char>(head.Text[keep - 1 - back]) & 0x80) != 0) {
      if (!utf8::Valid(std::string_view(head.Text).substr(keep - 1 - back))) keep -= back + 1;
    }
    head.Text.resize(keep);
  }
  return head;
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
  auto folder = fs::Dir::Open(dir);
  if (!folder.has_value()) return FailWrap("Datei pruefen", std::move(folder).error());
  auto where = folder->Where();
  if (!where.has_value()) return FailWrap("Datei pruefen", std::move(where).error());
  if (!within(r.project, *where)) return Fail(std::string(kOutside), ErrorKind::Invalid);

  auto st = folder->Entry(name, r.file);
  if (!st.has_value()) {
    return FailWrap("Datei pruefen", Error::FromErrno("stat", r.file, st.error().Errno()));
  }
  // A link put in the file's place after the checks is not written through.
  if (!st->is_regular) return Fail("nur regulaere Dateien koennen bearbeitet werden", ErrorKind::Invalid);

  auto saved = folder->Replace(name, content, st->mode & 07777, *where);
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
  auto folder = fs::Dir::Open(*parent);
  if (!folder.has_value()) return Fail("übergeordneter Ordner existiert nicht", ErrorKind::NotFound);
  auto where = folder->Where();
  if (!where.has_value() || !within(project, *where)) {
    return Fail("Pfad liegt ausserhalb des Projekts", ErrorKind::Invalid);
  }
  if (joined == project) return Fail("Datei oder Ordner existiert bereits", ErrorKind::Conflict);
  if (auto existing = folder->Entry(name, joined);
      existing.has_value() || existing.error().Errno() != ENOENT) {
    return Fail("Datei oder Ordner existiert bereits", ErrorKind::Conflict);
  }

  createdEditorEntry created;
  created.IsFolder = kind == "folder";
  created.Path = requested;
  std::string target = path::Join(*where, name);
  Status made = created.IsFolder ? folder->MakeDir(name, target) : folder->MakeFile(name, target);
  if (!made.has_value()) return FailWrap("anlegen", std::move(made).error());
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
constexpr std::string_view kGithubMarkdownNames[] = {"readme.md", "contributing.md",
                                                     "history.md"};  // any case

// Extensions in the mode index's order; it compares the lower-cased extension.
constexpr modeByName kExtensions[] = {
    {"pyx", {"python", "text/x-cython"}},
    {"pxd", {"python", "text/x-cython"}},
    {"pxi", {"python", "text/x-cython"}},
    {"go", kGo},
    {"js", kJavaScript},
    {"json", {"javascript", "application/json"}},
    {"map", {"javascript", "application/json"}},
    {"jsonld", {"javascript", "application/ld+json"}},
    {"markdown", kMarkdown},
    {"md", kMarkdown},
    {"mkd", kMarkdown},
    {"bzl", kPython},
    {"py", kPython},
    {"pyw", kPython},
    {"ts", {"javascript", "application/typescript"}},
    {"yaml", kYaml},
    {"yml", kYaml},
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
