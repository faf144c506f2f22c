/*
 * Runs findProjectFiles on small projects built in temporary folders and checks which paths come
 * back and in what order. Found wraps the call for tests that care only about paths, with the
 * default limits; tests about bounds, counts and errors call the function directly. Expected paths
 * are written with "/" and pass through Native, because hits carry the platform's separator.
 */
#include "web/file_tree_search.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/path.h"
#include "special_files.h"
#include "temp_dir.h"
#include "unprivileged.h"

namespace orvane::web::internal {
namespace {

using orvane::testing::TempDir;

// The paths a search finds, best first.
std::vector<std::string> Found(const std::string& project, std::string_view query,
                               const std::vector<std::string>& ignored = {}) {
  // A failed search is reported here and gives an empty list. The error is read only when the
  // check fails, as the text after a gtest check is not evaluated otherwise.
  auto found = findProjectFiles(Context::Background(), project, ignored, query);
  EXPECT_TRUE(found.has_value()) << query << ": " << found.error().Message();
  std::vector<std::string> paths;
  if (found.has_value()) {
    for (const fileSearchHit& hit : found->Hits) paths.push_back(hit.Path);
  }
  return paths;
}

using Paths = std::vector<std::string>;

// The paths written with "/" as the platform writes them.
Paths Native(Paths paths) {
  for (std::string& p : paths) p = path::Clean(p);
  return paths;
}

TEST(FileSearch, FindsFilesByNameBestFirst) {
  TempDir tmp;
  std::string project = tmp.MakeDir("project");
  for (const char* rel : {"main.go", "src/main.go", "src/main_test.go", "cmd/tool/remain.go",
                          "main/readme.md", "docs/Übersicht.md", "src/app/handler_test.go", "README.md"}) {
    tmp.WriteFile(std::string("project/") + rel, "");
  }
  struct Case {
    std::string query;
    Paths found;
  };
  // In the first case src/main.go has the wanted name too and comes second only for its longer
  // path, while remain.go holds "main.go" in the middle of its name. For "TEST src" neither name
  // holds both words, so both files rank by path, and the one with 16 characters comes before the
  // one with 23.
  const Case cases[] = {
      // The name itself, then names that begin with the query, then names holding it,
      // then paths holding it; shorter paths first within each.
      {"main.go", {"main.go", "src/main.go", "cmd/tool/remain.go"}},
      {"main", {"main.go", "src/main.go", "src/main_test.go", "cmd/tool/remain.go", "main/readme.md"}},
      // Every word must be in the path, in any order and letter case.
      {"TEST src", {"src/main_test.go", "src/app/handler_test.go"}},
      {"  readme  ", {"README.md", "main/readme.md"}},
      {"übersicht", {"docs/Übersicht.md"}},
      {"ÜBERSICHT", {"docs/Übersicht.md"}},
      {"app/handler", {"src/app/handler_test.go"}},
      {"nothing-like-this", {}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Found(project, c.query), Native(c.found)) << c.query;
}

TEST(FileSearch, LeavesOutWhatTheTreeLeavesOutAndNeverLeavesTheProject) {
  TempDir tmp;
  std::string project = tmp.MakeDir("project");
  tmp.WriteFile("project/src/config.go", "");
  tmp.WriteFile("project/.git/config", "");
  tmp.WriteFile("project/node_modules/pkg/config.js", "");
  tmp.WriteFile("project/.cache/config.json", "");
  tmp.WriteFile("project/.git-config", "");  // only folders are left out by name
  tmp.WriteFile("outside/config.yaml", "");

  // The path .git-config is shorter, yet it comes second: config.go begins with the query and
  // .git-config only holds it, and rank counts before length.
  EXPECT_EQ(Found(project, "config", {"node_modules"}), Native({"src/config.go", ".git-config"}));
  // Words that look like paths are only text to look for.
  EXPECT_EQ(Found(project, "../outside/config"), Paths{});
  EXPECT_EQ(Found(project, tmp.Path("outside")), Paths{});
}

TEST(FileSearch, NeverFollowsLinks) {
  TempDir tmp;
  std::string project = tmp.MakeDir("project");
  tmp.WriteFile("project/src/config.go", "");
  tmp.WriteFile("outside/config.yaml", "");
  ASSERT_TRUE(orvane::testing::MakeSymlink(tmp.Path("outside"), tmp.Path("project/linked")));
  // The link's own name matches the query, so it would be a hit if links to files were taken. The
  // link to the folder covers the other way out.
  ASSERT_TRUE(orvane::testing::MakeSymlink(tmp.Path("outside/config.yaml"), tmp.Path("project/config.yaml")));
  EXPECT_EQ(Found(project, "config"), Native({"src/config.go"}));
}

TEST(FileSearch, FindsFilesBeyondWhatATreeListingHolds) {
  TempDir tmp;
  std::string project = tmp.MakeDir("project");
  // More files than the 2000 entries a tree listing keeps. The search has its own bound of 100000
  // visits, so it still reaches the file in zz.
  for (int i = 0; i < 2500; ++i) tmp.WriteFile("project/data/f" + std::to_string(10000 + i) + ".json", "");
  tmp.WriteFile("project/data/zz/needle.txt", "");
  EXPECT_EQ(Found(project, "needle"), Native({"data/zz/needle.txt"}));
}

TEST(FileSearch, IsBoundedAndSaysSo) {
  TempDir tmp;
  std::string project = tmp.MakeDir("project");
  for (int i = 0; i < 30; ++i) tmp.WriteFile("project/a/item" + std::to_string(10 + i) + ".txt", "");
  tmp.WriteFile("project/b/item99.txt", "");

  // The project has 33 entries: two folders and 31 files. With 1000 visits allowed the walk ends
  // by itself, so only the list is cut while Matched keeps the full count.
  auto all =
      findProjectFiles(Context::Background(), project, {}, "item", {.max_results = 5, .max_visits = 1000});
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->Hits.size(), 5u);
  EXPECT_EQ(all->Matched, 31u);
  EXPECT_FALSE(all->Incomplete);
  // The hits tie in rank and path length, so the path decides and a/item10.txt comes first.
  EXPECT_EQ(all->Hits.front().Path, path::Join("a", "item10.txt"));
  EXPECT_EQ(all->Hits.front().Name, "item10.txt");

  // "a", its 30 files and "b": the walk stops before b's file.
  auto cut =
      findProjectFiles(Context::Background(), project, {}, "item", {.max_results = 50, .max_visits = 32});
  // The 33rd entry meets the limit, so 32 entries are looked at and one of the 31 matches is lost.
  // This is a result with a flag, not an error.
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->Matched, 30u);
  EXPECT_TRUE(cut->Incomplete);

  // A query longer than any name is cut to its first characters, not refused.
  auto long_query = findProjectFiles(Context::Background(), project, {}, std::string(10000, 'x'));
  ASSERT_TRUE(long_query.has_value());
  EXPECT_EQ(long_query->Matched, 0u);
}

TEST(FileSearch, FailsForAMissingProjectOrAnEndedRequest) {
  TempDir tmp;
  // The query must hold a word, because an empty one returns before the project folder is opened.
  auto missing = findProjectFiles(Context::Background(), tmp.Path("missing"), {}, "x");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(), "open " + tmp.Path("missing") + ": No such file or directory");

  tmp.WriteFile("project/x.txt", "");
  // Cancelled before the search begins. The project folder still opens, and the check at the start
  // of the walk then returns the context's error before x.txt is looked at.
  Context ended = Context::Background().WithCancel();
  ended.Cancel();
  auto canceled = findProjectFiles(ended, tmp.Path("project"), {}, "x");
  ASSERT_FALSE(canceled.has_value());
  EXPECT_TRUE(canceled.error().Is(ErrorKind::Canceled));
}

TEST(FileSearch, PassesOverAnUnreadableFolderAndCountsIt) {
  if (!orvane::testing::CanDropPrivileges()) GTEST_SKIP() << "cannot run as an unprivileged user here";
  TempDir tmp;
  std::string project = tmp.MakeDir("project");
  tmp.WriteFile("project/open/found.txt", "");
  // This name holds the query as well, so a count of one match shows that the locked folder was
  // passed over and not merely empty of matches.
  tmp.WriteFile("project/locked/hidden-found.txt", "");
  orvane::testing::OpenForOthers(tmp.Path("project/open"));
  // Mode 0 does not stop root from reading, which is why the search below runs as an unprivileged
  // user.
  ASSERT_EQ(chmod(tmp.Path("project/locked").c_str(), 0), 0);
  EXPECT_TRUE(orvane::testing::RunUnprivileged([&] {
    auto found = findProjectFiles(Context::Background(), project, {}, "found");
    return found.has_value() && found->Matched == 1 && found->Hits[0].Path == "open/found.txt" &&
           found->Unreadable == 1;
  }));
}

}  // namespace
}  // namespace orvane::web::internal
