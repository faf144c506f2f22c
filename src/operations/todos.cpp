#include "operations/todos.h"

#include <utility>

#include "base/strings.h"
#include "operations/bounded_pool.h"
#include "todo/todo.h"

namespace orvane::operations {

namespace {

// TODO files are small and local; a few readers at once hide the latency of a slow or
// network disk without flooding it.
constexpr size_t kConcurrentReads = 8;

}  // namespace

namespace internal {

std::vector<TodoItem> todoItemsOf(const project::Project& project, const std::string& path,
                                  std::string_view text) {
  std::vector<TodoItem> items;
  int number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Tested before the "\r" is dropped, so that byte counts towards the limit.
    if (line.size() >= kMaxTodoLine) break;
    ++number;
    if (HasSuffix(line, "\r")) line.remove_suffix(1);

    const std::string_view trimmed = TrimSpace(line);
    // Five is the length of "- [ ]", which substr(5) below cuts off; a bare "- [ ]" gives an item
    // with empty text.
    if (trimmed.size() < 5) continue;
    bool done;
    if (HasPrefix(trimmed, "- [x]") || HasPrefix(trimmed, "- [X]")) {
      done = true;
    } else if (HasPrefix(trimmed, "- [ ]")) {
      done = false;
    } else {
      continue;
    }
    items.push_back(
        TodoItem{project.ID, project.Name, path, number, std::string(TrimSpace(trimmed.substr(5))), done});
  }
  return items;
}

}  // namespace internal

std::vector<TodoItem> CollectTodos(const std::vector<project::Project>& projects) {
  return CollectTodos(projects, [](const std::string& dir) { return todo::Read(dir); });
}

std::vector<TodoItem> CollectTodos(const std::vector<project::Project>& projects, const TodoReader& read) {
  // One slot per project: each callback writes only its own, so the slots need no lock.
  std::vector<std::vector<TodoItem>> per_project(projects.size());
  internal::forEachConcurrently(projects.size(), kConcurrentReads, [&](size_t i) {
    Result<todo::Contents> contents = read(projects[i].Path);
    // Leaving the slot empty is how a failed read is skipped.
    if (!contents || contents->text.empty()) return;
    per_project[i] = internal::todoItemsOf(projects[i], contents->path, contents->text);
  });

  std::vector<TodoItem> items;
  for (std::vector<TodoItem>& some : per_project) {
    for (TodoItem& item : some) items.push_back(std::move(item));
  }
  return items;
}

}  // namespace orvane::operations
