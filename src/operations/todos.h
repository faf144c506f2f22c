// The global TODO board: every Markdown checkbox line ("- [ ] ..." open, "- [x] ..."
// done) of every project's TODO file, gathered into one list for the operations page.
// Read-only; the files are found and read by the TODO module.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "project/model.h"
#include "todo/todo.h"

namespace orvane::operations {

// One checkbox line of a project's TODO file.
struct TodoItem {
  std::string ProjectID;
  std::string ProjectName;
  std::string Path;  // full path of the TODO file
  int Line = 0;      // counted from 1, every line of the file counting
  std::string Text;  // what follows the checkbox, trimmed
  bool Done = false;

  friend bool operator==(const TodoItem&, const TodoItem&) = default;
};

// A line this long or longer ends the reading of its file (the items before it stay).
inline constexpr size_t kMaxTodoLine = 65536;

// The checkbox lines of every project's TODO file: projects in the given order, each
// file's items in line order, open and done alike. A line counts when, with the
// surrounding white space trimmed, it begins with "- [ ]" (open) or "- [x]" / "- [X]"
// (done); lines end at "\n" with a "\r" before it dropped. A project whose TODO file is
// missing, unreadable or empty contributes nothing. Never fails. The files are read
// concurrently; the order is that of a sequential walk.
std::vector<TodoItem> CollectTodos(const std::vector<project::Project>& projects);

// How CollectTodos gets a project's TODO file: todo::Read, or a reader that answers as
// todo::Read does (one that remembers unchanged files, for example).
using TodoReader = std::function<Result<todo::Contents>(const std::string& dir)>;

// The same, with each project's TODO file read through `read`.
std::vector<TodoItem> CollectTodos(const std::vector<project::Project>& projects, const TodoReader& read);

namespace internal {

// The checkbox items of one file's text, tagged with the project and the file's path.
std::vector<TodoItem> todoItemsOf(const project::Project& project, const std::string& path,
                                  std::string_view text);

}  // namespace internal

}  // namespace orvane::operations
