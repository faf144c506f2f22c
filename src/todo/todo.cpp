#include "todo/todo.h"

#include <array>
#include <cerrno>
#include <utility>

#include "base/path.h"
#include "base/quote.h"
#include "platform/dir.h"
#include "platform/fs.h"

namespace orvane::todo {
namespace {

constexpr uint32_t kFilePerm = 0644;
// A TODO file beyond this counts as unreadable; so does a pipe or device under its name,
// which is never opened for reading (a pipe would wait for a writer forever).
constexpr size_t kMaxTodoBytes = 4 << 20;
constexpr std::string_view kTodoFolder = ".orvane";
constexpr std::string_view kNewTodoName = "todo.md";

// In order of preference; the first is also where a new file goes.
constexpr std::array<std::array<std::string_view, 2>, 4> kCandidates = {{
    {kTodoFolder, kNewTodoName},
    {"TODO.md", ""},
    {".todo.md", ""},
    {"todo.md", ""},
}};

std::string candidatePath(const std::string& dir, size_t i) {
  return path::Join(dir, kCandidates[i][0], kCandidates[i][1]);
}

// Exists and is not a directory, following links.
bool fileExists(const std::string& p) {
  Result<fs::FileInfo> info = fs::Stat(p);
  return info && !info->is_dir;
}

// target lies in root or below it; both are real, absolute paths.
bool within(const std::string& root, const std::string& target) {
  if (path::Dir(root) == root) return true;  // a file-system root ("/", "C:\\")
  return target == root || (target.size() > root.size() && target.compare(0, root.size(), root) == 0 &&
                            target[root.size()] == path::kSeparator);
}

// A TODO file is the project's own: a link among its names that leads out of the
// project folder is never read through or written through.
Error outsideProject(const std::string& shown) {
  return Error(shown + ": leads outside the project folder", ErrorKind::Invalid);
}

// The project folder with its links resolved. It must exist and be a folder; it is
// never created, so that a save from a page opened before the project was deleted does
// not bring the folder back.
Result<std::string> projectFolder(const std::string& dir) {
  fs::FileInfo project = TRY(fs::Stat(dir));
  if (!project.is_dir) return Fail(Error::FromErrno("stat", dir, ENOTDIR));
  return fs::RealPath(dir);
}

// Replaces the found TODO file at p (which may be a link to a file elsewhere in the
// project) with text, keeping its permission bits. The new text goes into a temporary
// file beside the real file and is renamed over it, so a reader sees the old text or
// the new one, never an empty, partial or mixed file, however many saves race.
Status replaceFound(const std::string& root, const std::string& p, std::string_view text) {
  const std::string real = TRY(fs::RealPath(p));
  if (!within(root, real)) return Fail(outsideProject(p));
  // Everything from here works in the opened folder: one swapped for a link after the
  // check above cannot send the write elsewhere.
  fs::Dir folder = TRY(fs::Dir::Open(path::Dir(real)));
  const std::string where = TRY(folder.Where());
  if (!within(root, where)) return Fail(outsideProject(p));
  const std::string name = path::Base(real);
  const fs::FileInfo st = TRY(folder.Entry(name, real));
  // A link put in the file's place meanwhile, or a socket under a TODO name.
  if (!st.is_regular) return Fail(Error(p + ": not a regular file", ErrorKind::Invalid));
  return folder.Replace(name, text, st.mode & 07777, where);
}

// Creates ".orvane" in the project folder when it is missing and puts a new "todo.md"
// holding text into it, in one rename. A ".orvane" that is a link must stay inside the
// project. Fails with "create todo directory: %w" or "create todo file: %w".
Result<std::string> createNew(const std::string& dir, std::string_view text) {
  const std::string root = TRY_WRAP(projectFolder(dir), "create todo directory");
  const std::string shown = path::Join(dir, kTodoFolder);
  fs::Dir project = TRY_WRAP(fs::Dir::Open(root), "create todo directory");
  const std::string folder_name(kTodoFolder);
  if (auto entry = project.Entry(folder_name, shown); !entry.has_value()) {
    if (entry.error().Errno() != ENOENT) return FailWrap("create todo directory", std::move(entry).error());
    // Another save may create it at the same moment; either one's folder will do.
    if (Status made = project.MakeDir(folder_name, shown);
        !made.has_value() && made.error().Errno() != EEXIST) {
      return FailWrap("create todo directory", std::move(made).error());
    }
  }
  fs::Dir folder = TRY_WRAP(fs::Dir::Open(path::Join(root, kTodoFolder)), "create todo directory");
  const std::string where = TRY_WRAP(folder.Where(), "create todo directory");
  if (!within(root, where)) return FailWrap("create todo directory", outsideProject(shown));
  // The file gets the usual bits, no more open than its folder (which was made under
  // the user's umask): the rename below cannot apply the umask itself.
  const fs::FileInfo folder_info = TRY_WRAP(folder.Info(shown), "create todo directory");
  const uint32_t perm = kFilePerm & (folder_info.mode & 07777);
  TRY_WRAP(folder.Replace(std::string(kNewTodoName), text, perm, where), "create todo file");
  return path::Join(dir, kTodoFolder, kNewTodoName);
}

}  // namespace

Result<Resolution> Resolve(const std::string& dir) {
  for (size_t i = 0; i < kCandidates.size(); ++i) {
    std::string candidate = candidatePath(dir, i);
    if (fileExists(candidate)) return Resolution{std::move(candidate), true};
  }
  return Resolution{candidatePath(dir, 0), false};
}

Result<Contents> Read(const std::string& dir) {
  Resolution todo = TRY(Resolve(dir));
  if (!todo.found) return Contents{std::move(todo.path), {}};
  const std::string context = "read todo " + Quote(todo.path);
  const std::string root = TRY_WRAP(fs::RealPath(dir), context);
  // The descriptor tells what was really opened, whatever the names on the way did
  // since they were looked at.
  fs::File file = TRY_WRAP(fs::OpenRegular(todo.path), context);
  const std::string where = TRY_WRAP(file.Where(), context);
  if (!within(root, where)) return FailWrap(context, outsideProject(todo.path));

  std::string text;
  char buf[65536];
  while (true) {
    const size_t n = TRY_WRAP(file.Read(buf, sizeof buf, todo.path), context);
    if (n == 0) break;
    text.append(buf, n);
    if (text.size() > kMaxTodoBytes) {
      return FailWrap(context, Error("read " + todo.path + ": file larger than " +
                                         std::to_string(kMaxTodoBytes) + " bytes",
                                     ErrorKind::Invalid));
    }
  }
  return Contents{std::move(todo.path), std::move(text)};
}

Result<std::string> Ensure(const std::string& dir) {
  Resolution todo = TRY(Resolve(dir));
  if (todo.found) return std::move(todo.path);
  return createNew(dir, kInitialText);
}

Result<std::string> Write(const std::string& dir, std::string_view text) {
  Resolution todo = TRY(Resolve(dir));
  // A first save puts the saved text into the new file at once: the file appears whole,
  // and a failed save leaves no file behind.
  if (!todo.found) return createNew(dir, text);
  const std::string context = "write todo " + Quote(todo.path);
  const std::string root = TRY_WRAP(projectFolder(dir), context);
  TRY_WRAP(replaceFound(root, todo.path, text), context);
  return std::move(todo.path);
}

}  // namespace orvane::todo
