#include "web/file_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "special_files.h"
#include "temp_dir.h"
#include "unprivileged.h"

namespace orvane::web::internal {
namespace {

using orvane::testing::TempDir;

// The tree as indented lines ("src/", "  main.go"), which shows order and nesting at once.
std::string Outline(const std::vector<fileTreeNode>& nodes, int indent = 0) {
  std::string out;
  for (const auto& n : nodes) {
    out += std::string(static_cast<size_t>(indent) * 2, ' ') + n.Name + "\n";
    out += Outline(n.Children, indent + 1);
  }
  return out;
}

void CountNodes(const std::vector<fileTreeNode>& nodes, int& count) {
  for (const auto& n : nodes) {
    ++count;
    CountNodes(n.Children, count);
  }
}

TEST(FileTree, ListsDirectoriesFirstAndLeavesOutIgnoredDirectoriesAndLinks) {
  TempDir tmp;
  std::string project = tmp.MakeDir("project");
  tmp.WriteFile("project/b.txt", "");
  tmp.WriteFile("project/A.md", "");
  tmp.WriteFile("project/src/main.go", "");
  tmp.WriteFile("project/node_modules/x/index.js", "");  // ignored directory
  tmp.WriteFile("project/src/node_modules", "");          // a file of an ignored name stays
  tmp.WriteFile("project/.git/HEAD", "");                 // not in the ignore list given here
  tmp.MakeDir("project/empty");
  tmp.WriteFile("outside/secret.txt", "");
  ASSERT_TRUE(orvane::testing::MakeSymlink(tmp.Path("outside"), tmp.Path("project/dirlink")));
  ASSERT_TRUE(orvane::testing::MakeSymlink(tmp.Path("outside/secret.txt"), tmp.Path("project/filelink")));
  ASSERT_TRUE(orvane::testing::MakeSymlink("missing", tmp.Path("project/dangling")));

  auto tree = loadFileTree(project, {"node_modules", "vendor"});
  EXPECT_EQ(Outline(tree),
            ".git/\n"
            "  HEAD\n"
            "empty/\n"
            "src/\n"
            "  main.go\n"
            "  node_modules\n"
            "A.md\n"
            "b.txt\n");
  ASSERT_EQ(tree.size(), 5u);
  EXPECT_TRUE(tree[2].IsDir);
  EXPECT_EQ(tree[2].Path, "src");
  EXPECT_EQ(tree[2].Children[0],
            (fileTreeNode{.Name = "main.go", .Path = "src/main.go", .IsDir = false, .Children = {}}));
  EXPECT_FALSE(tree[4].IsDir);
  EXPECT_EQ(tree[4].Path, "b.txt");
}

TEST(FileTree, PathsAreRelativeAlsoForAnUncleanProjectPath) {
  TempDir tmp;
  tmp.WriteFile("project/src/a.go", "");
  auto tree = loadFileTree(tmp.path() + "//project/./", {});
  ASSERT_EQ(tree.size(), 1u);
  ASSERT_EQ(tree[0].Children.size(), 1u);
  EXPECT_EQ(tree[0].Children[0].Path, "src/a.go");
}

TEST(FileTree, ShowsADirectoryAtDepthSevenWithoutItsContents) {
  TempDir tmp;
  std::string project = tmp.MakeDir("project");
  tmp.WriteFile("project/d1/d2/d3/d4/d5/d6/f6.txt", "");
  tmp.WriteFile("project/d1/d2/d3/d4/d5/d6/d7/f7.txt", "");
  tmp.MakeDir("project/d1/d2/d3/d4/d5/d6/d7/d8");

  auto tree = loadFileTree(project, {});
  const fileTreeNode* node = &tree.at(0);
  for (int depth = 2; depth <= 6; ++depth) node = &node->Children.at(0);
  EXPECT_EQ(node->Path, "d1/d2/d3/d4/d5/d6");
  ASSERT_EQ(node->Children.size(), 2u);
  EXPECT_EQ(node->Children[0].Name, "d7/");
  EXPECT_TRUE(node->Children[0].IsDir);
  EXPECT_TRUE(node->Children[0].Children.empty());
  EXPECT_EQ(node->Children[1].Name, "f6.txt");
  int count = 0;
  CountNodes(tree, count);
  EXPECT_EQ(count, 8);  // d1..d7 and f6.txt
}

TEST(FileTree, StopsAfterTwoThousandEntriesInWalkOrder) {
  TempDir tmp;
  std::string project = tmp.MakeDir("project");
  // "a" is walked first and takes 1 + 1500 entries; "b" takes one and 498 of its files,
  // and nothing is left for the top-level files ("c0"...) or "z".
  for (int i = 0; i < 1500; ++i) tmp.WriteFile("project/a/f" + std::to_string(10000 + i), "");
  for (int i = 0; i < 1000; ++i) tmp.WriteFile("project/b/f" + std::to_string(10000 + i), "");
  for (int i = 0; i < 10; ++i) tmp.WriteFile("project/c" + std::to_string(i), "");
  tmp.MakeDir("project/z");

  auto tree = loadFileTree(project, {});
  int count = 0;
  CountNodes(tree, count);
  EXPECT_EQ(count, 2000);
  ASSERT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree[0].Children.size(), 1500u);
  EXPECT_EQ(tree[1].Name, "b/");
  EXPECT_EQ(tree[1].Children.size(), 498u);
  EXPECT_EQ(tree[1].Children.back().Name, "f10497");
}

TEST(FileTree, CutTreeStillListsDirectoriesFirst) {
  TempDir tmp;
  std::string project = tmp.MakeDir("project");
  // Listing order: a0..a9, b, c10000..., zdir; the budget ends among the c files.
  for (int i = 0; i < 10; ++i) tmp.WriteFile("project/a" + std::to_string(i), "");
  tmp.MakeDir("project/b");
  for (int i = 0; i < 2100; ++i) tmp.WriteFile("project/c" + std::to_string(10000 + i), "");
  tmp.MakeDir("project/zdir");
  auto tree = loadFileTree(project, {});
  ASSERT_EQ(tree.size(), 2000u);
  EXPECT_EQ(tree[0].Name, "b/");
  EXPECT_EQ(tree[1].Name, "a0");
  EXPECT_EQ(tree.back().Name, "c11988");
}

TEST(FileTree, EmptyAndMissingProjectsGiveAnEmptyTree) {
  TempDir tmp;
  EXPECT_TRUE(loadFileTree(tmp.MakeDir("empty"), {}).empty());
  EXPECT_TRUE(loadFileTree(tmp.Path("missing"), {}).empty());
  auto missing = buildFileTree(tmp.Path("missing"), {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(), "open " + tmp.Path("missing") + ": No such file or directory");
}

TEST(FileTree, OneUnreadableDirectoryAnywhereEmptiesTheTree) {
  if (!orvane::testing::CanDropPrivileges()) GTEST_SKIP() << "cannot run as an unprivileged user here";
  TempDir tmp;
  std::string project = tmp.MakeDir("project");
  tmp.WriteFile("project/readme.txt", "");
  tmp.WriteFile("project/deep/er/locked/x.txt", "");
  tmp.WriteFile("project/node_modules/locked/x.txt", "");
  orvane::testing::OpenForOthers(tmp.Path("project/deep/er"));
  orvane::testing::OpenForOthers(tmp.Path("project/node_modules"));

  // Readable as a whole first, also for the unprivileged user.
  EXPECT_TRUE(orvane::testing::RunUnprivileged([&] { return loadFileTree(project, {}).size() == 3; }));

  ASSERT_EQ(chmod(tmp.Path("project/node_modules/locked").c_str(), 0), 0);
  // A locked directory that the walk leaves out does not matter.
  EXPECT_TRUE(orvane::testing::RunUnprivileged([&] { return loadFileTree(project, {"node_modules"}).size() == 2; }));

  ASSERT_EQ(chmod(tmp.Path("project/deep/er/locked").c_str(), 0), 0);
  EXPECT_TRUE(orvane::testing::RunUnprivileged([&] {
    auto walked = buildFileTree(project, makeIgnoreSet({"node_modules"}));
    return loadFileTree(project, {"node_modules"}).empty() && !walked.has_value() &&
           walked.error().Message() == "open " + tmp.Path("project/deep/er/locked") + ": Permission denied";
  }));
}

}  // namespace
}  // namespace orvane::web::internal
