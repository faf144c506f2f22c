#include "todo/todo.h"

#include <cerrno>
#include <array>
#include <utility>

#include "base/path.h"
#include "base/quote.h"
#include "platform/fs.h"

namespace orvane::todo {
namespace {

constexpr uint32_t kDirPerm = 0755;
constexpr uint32_t kFilePerm = 0644;
// A TODO file beyond this counts as unreadable; so does a pipe or device under its name,
// which is never opened for reading (a pipe would wait for a writer forever).
constexpr size_t kMaxTodoBytes = 4 << 20;

// In order of preference; the first is also where a new file goes.
constexpr std::array<std::array<std::string_view, 2>, 4> kCandidates = {{
    {".orvane", "todo.md"},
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
  std::string text = TRY_WRAP(fs::ReadRegularFile(todo.path, kMaxTodoBytes), "read todo " + Quote(todo.path));
  return Contents{std::move(todo.path), std::move(text)};
}

Result<std::string> Ensure(const std::string& dir) {
  Resolution todo = TRY(Resolve(dir));
  if (todo.found) return std::move(todo.path);
  // Only ".orvane" is created, never the project folder itself: a save from a page
  // that was opened before the project was deleted must not bring the folder back.
  fs::FileInfo project = TRY_WRAP(fs::Stat(dir), "create todo directory");
  if (!project.is_dir) {
    return FailWrap("create todo directory", Error::FromErrno("stat", dir, ENOTDIR));
  }
  TRY_WRAP(fs::MkdirAll(path::Dir(todo.path), kDirPerm), "create todo directory");
  TRY_WRAP(fs::WriteFile(todo.path, kInitialText, kFilePerm), "create todo file");
  return std::move(todo.path);
}

Result<std::string> Write(const std::string& dir, std::string_view text) {
  std::string p = TRY(Ensure(dir));
  TRY_WRAP(fs::WriteFile(p, text, kFilePerm), "write todo " + Quote(p));
  return p;
}

}  // namespace orvane::todo
