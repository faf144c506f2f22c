#include "operations/todos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace orvane::operations {
namespace {

using testing::TempDir;

project::Project projectIn(const TempDir& dir, const std::string& name) {
  project::Project p;
  p.ID = "id-" + name;
  p.Name = name;
  p.Path = dir.MakeDir(name);
  return p;
}

TEST(TodoItemsTest, OnlyDashedCheckboxLinesCountAndEveryLineIsNumbered) {
  project::Project p;
  p.ID = "id";
  p.Name = "shop";
  const std::string text =
      "# TODO\n"
      "- [ ] write the parser\r\n"
      "    - [x]   indented and done  \n"
      "- [] no blank between the brackets\n"
      "* [ ] asterisk list\n"
      "1. [ ] numbered list\n"
      "\t- [X] upper-case tick\n"
      "- [ ]\n"
      "-[ ] no blank after the dash\n"
      "- [ ] last line without an end";
  const std::vector<TodoItem> expected = {
      {"id", "shop", "/t.md", 2, "write the parser", false},
      {"id", "shop", "/t.md", 3, "indented and done", true},
      {"id", "shop", "/t.md", 7, "upper-case tick", true},
      {"id", "shop", "/t.md", 8, "", false},
      {"id", "shop", "/t.md", 10, "last line without an end", false},
  };
  EXPECT_EQ(internal::todoItemsOf(p, "/t.md", text), expected);
}

TEST(TodoItemsTest, AVeryLongLineEndsTheFileButKeepsTheItemsBeforeIt) {
  project::Project p;
  // The middle line has exactly kMaxTodoLine bytes, the shortest length that stops the parser.
  const std::string text = "- [ ] before\n" + std::string(kMaxTodoLine, 'a') + "\n- [ ] after\n";
  const auto items = internal::todoItemsOf(p, "/t.md", text);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].Text, "before");

  // 6 + (65536 - 7) = 65535 bytes, one below the limit, so this line is an item and reading goes
  // on.
  const std::string just_short = "- [ ] " + std::string(kMaxTodoLine - 7, 'a') + "\n- [x] after\n";
  EXPECT_EQ(internal::todoItemsOf(p, "/t.md", just_short).size(), 2u);
}

TEST(CollectTodosTest, GathersEveryProjectsFileInProjectOrder) {
  TempDir dir;
  std::vector<project::Project> projects;
  for (int i = 0; i < 20; ++i) {
    projects.push_back(projectIn(dir, "p" + std::to_string(i)));
    // Projects 3, 8, 13 and 18 have a folder only.
    if (i % 5 == 3) continue;  // no TODO file
    std::string text = "# TODO\n";
    // One to three tasks: project 4 gets 4 % 3 + 1 = 2, named "task 4.0" and "task 4.1".
    for (int j = 0; j <= i % 3; ++j)
      text += "- [ ] task " + std::to_string(i) + "." + std::to_string(j) + "\n";
    dir.WriteFile("p" + std::to_string(i) + (i % 2 == 0 ? "/TODO.md" : "/.orvane/todo.md"), text);
  }
  const auto items = CollectTodos(projects);

  std::vector<std::string> texts;
  for (const TodoItem& item : items) texts.push_back(item.Text);
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i) {
    if (i % 5 == 3) continue;
    for (int j = 0; j <= i % 3; ++j)
      expected.push_back("task " + std::to_string(i) + "." + std::to_string(j));
  }
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(items.front().Path, dir.Path("p0/TODO.md"));
  EXPECT_EQ(items.front().ProjectID, "id-p0");
  EXPECT_EQ(items.front().Line, 2);
}

TEST(CollectTodosTest, MissingEmptyAndUnreadableFilesAreSkippedSilently) {
  TempDir dir;
  const project::Project missing = projectIn(dir, "missing");
  const project::Project empty = projectIn(dir, "empty");
  dir.WriteFile("empty/TODO.md", "");
  const project::Project unreadable = projectIn(dir, "unreadable");
  dir.MakeDir("unreadable/.orvane/todo.md");  // a directory where the file should be
  dir.WriteFile("unreadable/todo.md", "- [ ] found in the next candidate\n");
  project::Project gone;
  // This folder was never created, so nothing can be read below it.
  gone.Path = dir.Path("deleted");

  const auto items = CollectTodos({missing, empty, unreadable, gone});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].ProjectName, "unreadable");
  EXPECT_EQ(items[0].Path, dir.Path("unreadable/todo.md"));
}

}  // namespace
}  // namespace orvane::operations
