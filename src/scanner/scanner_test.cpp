/*
 * Builds small trees under a temporary "root" folder, scans them with real file system calls, and
 * compares each candidate as one summary line holding path, primary type and markers. Entries must
 * be created before the scan, since the scanner reads only what is on disk at that moment. Many
 * tests go through the fixture's ScanRoot, which turns a failed scan into a test failure and an
 * empty list. Tests that need several roots, raw fields or an expected error call New and Scan
 * directly. Expected lists are in path order, because Scan sorts its result.
 */
#include "scanner/scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/path.h"
#include "platform/fs.h"
#include "scanner/scanner_test_fixture.h"
#include "temp_dir.h"

namespace orvane::scanner {
namespace {

using orvane::testing::TempDir;

using testing::kDefaultIgnore;
using testing::ScannerTest;
using testing::Summary;

// main.go shows that an entry outside the marker table adds nothing to Markers. LastModified is
// compared with a fresh status query of app, so nothing may be created in that directory between
// the scan and the query.
TEST_F(ScannerTest, ProjectBelowRootBecomesCandidateWithAllFields) {
  File("app/go.mod");
  File("app/main.go");
  Result<std::vector<Candidate>> result = New(2, kDefaultIgnore).Scan({{"work", root()}});
  ASSERT_TRUE(result.has_value()) << result.error().Message();
  ASSERT_EQ(result->size(), 1u);

  const Candidate& c = result->front();
  EXPECT_EQ(c.RootName, "work");
  EXPECT_EQ(c.Path, root() + "/app");
  EXPECT_EQ(c.Name, "app");
  EXPECT_EQ(c.PrimaryType, "go");
  EXPECT_EQ(c.Markers, (std::vector<Marker>{{"go.mod", "go"}}));
  Result<fs::FileInfo> info = fs::Stat(root() + "/app");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(c.LastModified, info->modified);
  EXPECT_FALSE(c.LastModified.IsZero());
}

// A limit of 4 would reach app/web (level 2) and app/tools/gen (level 3), so only the stop at a
// project keeps them out of the result.
TEST_F(ScannerTest, ProjectIsNotWalkedInto) {
  File("app/go.mod");
  File("app/tools/gen/go.mod");
  File("app/web/package.json");
  EXPECT_EQ(ScanRoot(4), (std::vector<std::string>{"app go [go.mod]"}));
}

// A docs marker alone makes a candidate but does not end the walk. Any other marker type does end
// it, so adding go.mod to notes would hide notes/tool.
TEST_F(ScannerTest, DocsDirectoryIsCandidateAndWalkGoesOnBelowIt) {
  File("notes/README.md");
  File("notes/tool/go.mod");
  EXPECT_EQ(ScanRoot(), (std::vector<std::string>{"notes docs [README.md]", "notes/tool go [go.mod]"}));
}

// The hidden .git directory is never entered, yet it counts as a marker because markers are looked
// up by name in the listing of repo. Its type is not docs, so the walk stops and repo/sub is not
// reported.
TEST_F(ScannerTest, GitOnlyDirectoryIsCandidateAndNotWalkedInto) {
  Dir("repo/.git/objects");
  File("repo/sub/go.mod");
  EXPECT_EQ(ScanRoot(), (std::vector<std::string>{"repo git [.git]"}));
}

TEST_F(ScannerTest, PrimaryTypeFollowsToolchainThenGitThenDocs) {
  struct Case {
    std::vector<std::string> files;
    std::string want;  // "<type> [markers in table order]"
  };
  const std::vector<Case> cases = {
      {{"go.mod"}, "go [go.mod]"},
      {{"package.json"}, "node [package.json]"},
      {{"pyproject.toml"}, "python [pyproject.toml]"},
      {{"requirements.txt"}, "python [requirements.txt]"},
      {{"Cargo.toml"}, "rust [Cargo.toml]"},
      {{"composer.json"}, "php [composer.json]"},
      {{"docker-compose.yml"}, "docker [docker-compose.yml]"},
      {{"compose.yml"}, "docker [compose.yml]"},
      {{".mise.toml"}, "mise [.mise.toml]"},
      {{".git"}, "git [.git]"},
      {{"README.md"}, "docs [README.md]"},
      {{"package.json", "go.mod"}, "go [go.mod package.json]"},
      {{".mise.toml", ".git"}, "mise [.git .mise.toml]"},
      {{"README.md", ".git"}, "git [.git README.md]"},
      {{"requirements.txt", "docker-compose.yml", ".git"},
       "python [.git requirements.txt docker-compose.yml]"},
      {{"README.md", "compose.yml", "Cargo.toml"}, "rust [Cargo.toml compose.yml README.md]"},
      {{"README.md", ".mise.toml"}, "mise [.mise.toml README.md]"},
      {{"composer.json", "package.json"}, "node [package.json composer.json]"},
  };
  // Each case gets its own directory p0, p1 and so on, so one scan covers them all and no case can
  // affect another.
  for (size_t i = 0; i < cases.size(); ++i) {
    for (const std::string& f : cases[i].files) File("p" + std::to_string(i) + "/" + f);
  }
  std::vector<std::string> got = ScanRoot();
  ASSERT_EQ(got.size(), cases.size());
  std::vector<std::string> want;
  for (size_t i = 0; i < cases.size(); ++i) want.push_back("p" + std::to_string(i) + " " + cases[i].want);
  // Sorting whole lines gives the same order as sorting paths, because the space after the path
  // sorts before any digit: "p1 node ..." comes before "p10 docs ...", just as p1 comes before
  // p10.
  std::sort(want.begin(), want.end());  // candidates come sorted by path
  EXPECT_EQ(got, want);
}

// The levels are top = 1, group/app = 2 and group/sub/app = 3. With a limit of 0 or -1 the first
// walk call, at depth 1, returns before it inspects anything; that is an empty success, not an
// error.
TEST_F(ScannerTest, DepthLimitCountsLevelsBelowRoot) {
  File("top/go.mod");
  File("group/app/go.mod");
  File("group/sub/app/go.mod");
  File("go.mod");  // files directly in a root are ignored, and the root is no candidate

  EXPECT_EQ(ScanRoot(2), (std::vector<std::string>{"group/app go [go.mod]", "top go [go.mod]"}));
  EXPECT_EQ(ScanRoot(1), (std::vector<std::string>{"top go [go.mod]"}));
  EXPECT_EQ(ScanRoot(3), (std::vector<std::string>{"group/app go [go.mod]", "group/sub/app go [go.mod]",
                                                   "top go [go.mod]"}));
  EXPECT_EQ(ScanRoot(0), std::vector<std::string>{});
  EXPECT_EQ(ScanRoot(-1), std::vector<std::string>{});
}

// Needs a file system where Build and build are two directories. The copy under web shows that the
// ignore list applies at every level, not just directly below the root.
TEST_F(ScannerTest, IgnoredNamesCompareCaseSensitively) {
  File("node_modules/lib/package.json");
  File("web/node_modules/lib/package.json");
  File("Build/tool/go.mod");
  File("build/tool/go.mod");
  File("vendor/package.json");  // an ignored name is not entered even to look for markers
  EXPECT_EQ(ScanRoot(), (std::vector<std::string>{"Build/tool go [go.mod]"}));
}

// The given list replaces the usual one, so node_modules is walked here. Repeating skipme is
// harmless because the names go into a set, and skipme2 is found because whole names are compared,
// not prefixes.
TEST_F(ScannerTest, IgnoreListIsTakenAsGiven) {
  File("node_modules/lib/package.json");
  File("skipme/app/go.mod");
  File("skipme2/app/go.mod");
  EXPECT_EQ(ScanRoot(2, {"skipme", "skipme"}),
            (std::vector<std::string>{"node_modules/lib node [package.json]", "skipme2/app go [go.mod]"}));
}

// .venv is also on the default ignore list, but .tools and .hidden are not, so for those two only
// the leading dot keeps the walk out.
TEST_F(ScannerTest, HiddenDirectoriesAreNeverEntered) {
  File(".tools/app/go.mod");
  File(".tools/go.mod");
  File("group/.hidden/go.mod");
  File("group/.venv/go.mod");
  EXPECT_EQ(ScanRoot(), std::vector<std::string>{});
}

// Both links lead to directories holding go.mod, one outside the root and one inside it. Following
// them would report linked, and would report real a second time as group/alias.
TEST_F(ScannerTest, SymbolicLinksAreNotFollowed) {
  std::string outside = tmp_.MakeDir("outside/app");
  tmp_.WriteFile("outside/app/go.mod", "x");
  File("real/go.mod");
  Dir("group");
  std::filesystem::create_directory_symlink(outside, root() + "/linked");
  std::filesystem::create_directory_symlink(root() + "/real", root() + "/group/alias");
  EXPECT_EQ(ScanRoot(), (std::vector<std::string>{"real go [go.mod]"}));
}

// Only the entry's name is looked up, never the link's target, so even a dangling link counts.
TEST_F(ScannerTest, LinkNamedLikeMarkerCountsAsMarker) {
  File("target-of-link.txt");
  Dir("app");
  std::filesystem::create_symlink(root() + "/target-of-link.txt", root() + "/app/go.mod");
  std::filesystem::create_symlink(root() + "/nowhere", root() + "/app/README.md");  // dangling
  EXPECT_EQ(ScanRoot(), (std::vector<std::string>{"app go [go.mod README.md]"}));
}

// None of these spellings equals a table entry, so upper is no candidate. The walk still goes on
// to upper/inner, where cargo.toml does not match either.
TEST_F(ScannerTest, MarkerNamesCompareByteForByte) {
  File("upper/GO.MOD");
  File("upper/Readme.md");
  File("upper/readme.md");
  File("upper/Package.json");
  File("upper/inner/cargo.toml");
  EXPECT_EQ(ScanRoot(), std::vector<std::string>{});
}

// The marker lookup ignores the entry type that the listing reports. Since docs has only a docs
// marker, the walk continues below it and also enters the directory named README.md, which is
// empty and adds nothing.
TEST_F(ScannerTest, EntryKindDoesNotMatterForMarkers) {
  File("worktree/.git");  // a file named like the usual directory marker
  Dir("odd/go.mod");      // a directory named like a file marker
  Dir("docs/README.md");
  File("docs/sub/Cargo.toml");
  EXPECT_EQ(ScanRoot(), (std::vector<std::string>{"docs docs [README.md]", "docs/sub rust [Cargo.toml]",
                                                  "odd go [go.mod]", "worktree git [.git]"}));
}

TEST_F(ScannerTest, CandidatesAreSortedByPathBytesAcrossRoots) {
  // Walk order would give app, app/sub, app-x; byte order puts '-' (0x2d) before '/'.
  File("b/app/README.md");
  File("b/app/sub/go.mod");
  File("b/app-x/go.mod");
  File("b/Zed/go.mod");
  File("a/zoo/go.mod");
  Result<std::vector<Candidate>> result =
      New(2, kDefaultIgnore).Scan({{"second", root() + "/b"}, {"first", root() + "/a"}});
  ASSERT_TRUE(result.has_value()) << result.error().Message();
  // The roots are given as b, then a, yet a/zoo comes first: the sort runs once over the
  // candidates of all roots. Zed precedes app because 'Z' (0x5a) is a smaller byte than 'a'
  // (0x61).
  EXPECT_EQ(Summary(*result, root()),
            (std::vector<std::string>{"a/zoo go [go.mod]", "b/Zed go [go.mod]", "b/app docs [README.md]",
                                      "b/app-x go [go.mod]", "b/app/sub go [go.mod]"}));
  EXPECT_EQ(result->front().RootName, "first");
  EXPECT_EQ(result->back().RootName, "second");
}

// Candidates are not deduplicated across roots. The trailing slash of the second root disappears
// when paths are joined, so both roots give equal paths.
TEST_F(ScannerTest, TwoRootsNamingOneDirectoryGiveItsCandidatesTwice) {
  File("app/go.mod");
  File("notes/README.md");
  Result<std::vector<Candidate>> result =
      New(2, kDefaultIgnore).Scan({{"one", root()}, {"two", root() + "/"}});
  ASSERT_TRUE(result.has_value()) << result.error().Message();
  ASSERT_EQ(result->size(), 4u);
  EXPECT_EQ(Summary(*result, root()),
            (std::vector<std::string>{"app go [go.mod]", "app go [go.mod]", "notes docs [README.md]",
                                      "notes docs [README.md]"}));
  // The pair of equal paths may come in either order; each root gave one of them.
  EXPECT_NE((*result)[0].RootName, (*result)[1].RootName);
  EXPECT_NE((*result)[2].RootName, (*result)[3].RootName);
}

// The root is listed through the path as given, so app must exist for "app/.." to resolve. Joining
// then cleans the path, and no "." or ".." is left in the candidate.
TEST_F(ScannerTest, PathsAreRootPathJoinedAndCleaned) {
  File("app/go.mod");
  Result<std::vector<Candidate>> result = New(2, kDefaultIgnore).Scan({{"work", root() + "/./app/../"}});
  ASSERT_TRUE(result.has_value()) << result.error().Message();
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ(result->front().Path, root() + "/app");
  EXPECT_EQ(NameFromPath(result->front().Path), "app");
}

// Five groups at level 1 with ten projects each at level 2 give the 50 candidates checked below.
TEST_F(ScannerTest, ScansFromSeveralThreadsAtOnce) {
  for (int g = 0; g < 5; ++g) {
    for (int p = 0; p < 10; ++p) File("g" + std::to_string(g) + "/p" + std::to_string(p) + "/go.mod");
  }
  const Scanner scanner = New(2, kDefaultIgnore);
  Result<std::vector<Candidate>> first = scanner.Scan({{"work", root()}});
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->size(), 50u);

  // The vector has its full size before any thread starts, so the captured references stay valid
  // and each thread writes only its own element. The joins must come before the results are read.
  std::vector<Result<std::vector<Candidate>>> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back([&] { r = scanner.Scan({{"work", root()}}); });
  for (std::thread& t : threads) t.join();
  for (const auto& r : results) {
    ASSERT_TRUE(r.has_value());
    // Compares every field, including modification times, so the tree has to stay unchanged during
    // all the scans.
    EXPECT_EQ(*r, *first);
  }
}

TEST(NameFromPathTest, ReturnsLastElement) {
  EXPECT_EQ(NameFromPath("/work/app"), "app");
  EXPECT_EQ(NameFromPath("/work/app/"), "app");
  EXPECT_EQ(NameFromPath("app"), "app");
}

// ---- Failures: the scan is all or nothing. ----

TEST_F(ScannerTest, MissingRootFailsWithListingError) {
  // Neither File nor Dir has been called, so the root folder does not exist yet.
  Result<std::vector<Candidate>> result = New(2, kDefaultIgnore).Scan({{"gone", root()}});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().Message(), "open " + root() + ": No such file or directory");
  EXPECT_TRUE(result.error().Is(ErrorKind::NotFound));

  // Even a depth that inspects nothing still lists the root.
  EXPECT_FALSE(New(0, kDefaultIgnore).Scan({{"gone", root()}}).has_value());
}

// A root is opened as a directory without a status query first, so a plain file fails with the
// listing's error.
TEST_F(ScannerTest, RootThatIsAFileFails) {
  std::string file = tmp_.WriteFile("plain.txt", "x");
  Result<std::vector<Candidate>> result = New(2, kDefaultIgnore).Scan({{"file", file}});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().Message(), "open " + file + ": Not a directory");
}

// Roots are scanned in order, so good/app is already collected when the second root fails. The
// error returns from Scan at once, and that candidate is dropped with the local list.
TEST_F(ScannerTest, FailingLaterRootDiscardsEarlierCandidates) {
  File("good/app/go.mod");
  Result<std::vector<Candidate>> result =
      New(2, kDefaultIgnore).Scan({{"good", root() + "/good"}, {"bad", root() + "/missing"}});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().Message(), "open " + root() + "/missing: No such file or directory");
}

}  // namespace
}  // namespace orvane::scanner
