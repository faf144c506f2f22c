/*
 * Checks the watch plan in three parts: the path rules, the folder list of one project and the
 * structure folders below the roots. The path rules run on plain strings without touching the
 * disk. The other two build small folder trees in a temporary directory and compare complete
 * lists, so a folder too many fails as surely as a missing one.
 */
#include "watch/watch_plan.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "temp_dir.h"

namespace orvane::watch {
namespace {

using testing::TempDir;

TEST(WatchPlanTest, TellsWhichChangesCanAlterARecord) {
  FolderRules rules;
  rules.left_out = {"build", "dist"};
  struct Case {
    std::string_view rel;
    bool ignored;
  };
  const Case cases[] = {
      {"README.md", false},
      {"src/deep/main.go", false},
      {"node_modules", false},  // the folder itself appearing can change the dirty state
      {"node_modules/x/index.js", true},
      {"web/node_modules/x.js", true},
      {"build/out.o", true},
      {"src/build/out.o", true},
      {"Build/out.o", false},  // names compare case-sensitively
      {".git/HEAD", false},
      {".git/index", false},
      {".git/index.lock", true},
      {".git/refs/heads/main.lock", true},
      {".git/refs/heads/main", false},
      {".git/refs/remotes/origin/main", false},
      {".git/packed-refs", false},
      {".git/objects/ab/cdef", true},
      {".git/objects", false},
      {".git/logs/HEAD", true},
      {".git/rebase-merge/done", false},
      {"notes.lock", false},  // only git's own lock files are skipped
  };
  // The path is added to the message because the loop gives every row the same line in a failure.
  for (const Case& c : cases) EXPECT_EQ(IgnoredChange(c.rel, rules), c.ignored) << c.rel;

  EXPECT_TRUE(LeftOutFolder("node_modules", rules));
  // The counterpart to the table's ".git/objects" row: the folder is not watched, yet its own
  // appearing is still a change that counts.
  EXPECT_TRUE(LeftOutFolder(".git/objects", rules));
  EXPECT_FALSE(LeftOutFolder(".git/refs", rules));
  EXPECT_FALSE(LeftOutFolder(".git/refs/heads/build", rules)) << "git metadata keeps its own names";
  EXPECT_TRUE(LeftOutFolder("a/dist", rules));
}

TEST(WatchPlanTest, ListsCoreFoldersFirstAndLeavesOutHeavyFolders) {
  TempDir tmp;
  const std::string p = tmp.MakeDir("app");
  // ".vscode" is here because hidden folders do belong to a project's working tree, although the
  // walk for structure folders skips them.
  for (const char* dir : {".git/refs/heads", ".git/objects/ab", ".git/logs/refs", ".git/hooks", "src/a",
                          "node_modules/x", "build/y", ".vscode"}) {
    tmp.MakeDir(std::string("app/") + dir);
  }
  FolderRules rules;
  // "node_modules" is not configured, so its absence below shows that it is left out without being
  // named.
  rules.left_out = {"build"};
  ProjectFolders f = ListProjectFolders(p, rules, 100);
  EXPECT_EQ(f.core_rel, (std::vector<std::string>{"", ".git", ".git/refs", ".git/refs/heads"}));
  // The order is part of the check: "src/a" follows its parent, and ".vscode" before "src" follows
  // the order in which ListDir returns them.
  EXPECT_EQ(f.tree_rel, (std::vector<std::string>{".vscode", "src", "src/a"}));
  EXPECT_FALSE(f.cut);
  EXPECT_FALSE(f.git_elsewhere);

  // Four core folders leave room for one of the three tree folders; "src" is still waiting when
  // the total reaches 5, so cut is set.
  ProjectFolders small = ListProjectFolders(p, rules, 5);
  EXPECT_EQ(small.core.size(), 4u) << "the core is listed whatever the limit";
  EXPECT_EQ(small.tree_rel, (std::vector<std::string>{".vscode"}));
  EXPECT_TRUE(small.cut);

  // The target in the file does not exist, which does not matter because only the type of ".git"
  // is looked at.
  tmp.WriteFile("wt/.git", "gitdir: /elsewhere\n");
  EXPECT_TRUE(ListProjectFolders(tmp.Path("wt"), rules, 100).git_elsewhere);
}

TEST(WatchPlanTest, StructureFoldersAreWhereTheScannerWalks) {
  TempDir tmp;
  tmp.WriteFile("root/app/go.mod", "module x\n");  // a finished project: not structure
  tmp.MakeDir("root/app/inner");                   // below a project: never walked
  tmp.WriteFile("root/docs/README.md", "# d\n");   // docs: walked into
  tmp.MakeDir("root/docs/sub");
  tmp.MakeDir("root/group/empty");  // may still become a project
  tmp.MakeDir("root/group/empty/too-deep");
  tmp.MakeDir("root/.hidden");
  tmp.MakeDir("root/node_modules");
  config::Config cfg;
  cfg.Roots = {config::RootConfig{"r", tmp.Path("root")}};
  // Puts root/group/empty exactly at the limit: it is returned, but "too-deep" at depth 3 is not.
  cfg.Scanner.MaxDepth = 2;
  cfg.Scanner.IgnoreDirs = {"node_modules"};
  std::vector<std::string> got = StructureFolders(cfg);
  // Sorted because the walk returns folders level by level, while this test asks only which ones
  // are there.
  std::sort(got.begin(), got.end());
  const std::vector<std::string> want = {tmp.Path("root"), tmp.Path("root/docs"), tmp.Path("root/docs/sub"),
                                         tmp.Path("root/group"), tmp.Path("root/group/empty")};
  EXPECT_EQ(got, want);

  // The missing folder is a root, at depth 0, the one place where a failed listing still gives an
  // entry.
  cfg.Roots.push_back(config::RootConfig{"gone", tmp.Path("missing")});
  got = StructureFolders(cfg);
  EXPECT_NE(std::find(got.begin(), got.end(), tmp.Path("missing")), got.end())
      << "a root that cannot be listed is still watched for when it appears";
}

}  // namespace
}  // namespace orvane::watch
