// The changed files and the diff summary against real git on fixture repositories.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/time.h"
#include "fake_program.h"
#include "git/client_test_fixture.h"
#include "git/git.h"
#include "git_repo.h"
#include "temp_dir.h"

namespace orvane::git {
namespace {

using orvane::testing::FakeProgram;
using orvane::testing::FixtureCommitDate;
using orvane::testing::GitIsolation;
using orvane::testing::GitRepo;
using orvane::testing::ScopedEnv;
using orvane::testing::TempDir;
using testing_fixture::BranchesTest;
using testing_fixture::ReadFile;

// --- ChangedFiles and DiffSummary -----------------------------------------------------

TEST_F(BranchesTest, ChangedFilesKeepsGitsStatusColumnsAndPaths) {
  // Committed first so that the later git mv renames a tracked file, which status reports as R
  // with both paths.
  repo_.CommitFile("old name.txt", "rename me\n", "to rename");
  repo_.Write("a.txt", "modified\n");
  // Nothing in this directory is tracked, so status names the directory once and not the file in
  // it.
  repo_.Write("new dir/file.txt", "new\n");
  repo_.Git({"mv", "old name.txt", "new name.txt"});
  repo_.Write("staged.txt", "s\n");
  repo_.Git({"add", "staged.txt"});
  // Writing again after git add makes the working tree differ from the index: A in the first
  // column, M in the second, so the trim leaves AM.
  repo_.Write("staged.txt", "s2\n");

  auto got = client_.ChangedFiles(ctx_, repo_.path());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(*got, (std::vector<ChangedFile>{
                      {"M", "a.txt"},
                      {"R", "\"old name.txt\" -> \"new name.txt\""},
                      {"AM", "staged.txt"},
                      {"??", "\"new dir/\""},  // git quotes a path with a blank
                  }));
}

// Empty output holds no line longer than three characters, so the length check leaves no entry.
TEST_F(BranchesTest, ChangedFilesOfACleanTreeIsEmpty) {
  auto got = client_.ChangedFiles(ctx_, repo_.path());
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->empty());
}

TEST_F(BranchesTest, ChangedFilesOfAPlainFolderIsEmpty) {
  // Here runInRepository yields no result at all, which ChangedFiles answers with an empty list; a
  // failed run would be an error.
  auto got = client_.ChangedFiles(ctx_, tmp_.MakeDir("plain"));
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_TRUE(got->empty());
}

TEST(ChangedFilesErrors, FailureIsAGitStatusFilesError) {
  TempDir tmp;
  // The text must not read like git's answer outside a repository, or the failure would pass for
  // an empty list.
  FakeProgram git("git", "echo 'fatal: index file corrupt' >&2; exit 128");
  ScopedEnv path("PATH", git.PathWithFake());
  auto got = Client{}.ChangedFiles(Context::Background(), tmp.path());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "git status files: exit status 128: fatal: index file corrupt");
}

TEST(ChangedFilesParsing, FirstLineKeepsItsLeadingStatusBlank) {
  TempDir tmp;
  // The right trim removes the blank lines at the end, and "XY" is dropped as too short to hold a
  // path. Trimming the front as well would turn " M a.txt" into "M a.txt", and the path, cut at
  // index 3, would come out as ".txt".
  FakeProgram git("git", "printf ' M a.txt\\n?? new dir/\\nXY\\n\\n   \\n'");
  ScopedEnv path("PATH", git.PathWithFake());
  auto got = Client{}.ChangedFiles(Context::Background(), tmp.path());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (std::vector<ChangedFile>{{"M", "a.txt"}, {"??", "new dir/"}}));
}

TEST_F(BranchesTest, DiffSummaryShowsUnstagedChangesOnly) {
  repo_.Write("a.txt", "base\nmore\n");
  repo_.Write("untracked.txt", "not in the diff\n");
  auto got = client_.DiffSummary(ctx_, repo_.path());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  // TrimSpace takes the blank before "a.txt", but the one that starts the second line is inside
  // the text and stays.
  EXPECT_EQ(*got, "a.txt | 1 +\n 1 file changed, 1 insertion(+)");
}

TEST_F(BranchesTest, DiffSummaryOfACleanTreeIsEmpty) {
  auto got = client_.DiffSummary(ctx_, repo_.path());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, "");
}

// git diff words it "warning: Not a git repository", which isNotRepoOutput's exact
// "not a git repository" misses; a folder outside any repository still has no changes
// to summarise, so the answer is empty and no error all the same.
TEST_F(BranchesTest, DiffSummaryOfAPlainFolderIsEmpty) {
  auto got = client_.DiffSummary(ctx_, tmp_.MakeDir("plain"));
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(*got, "");
}

TEST(DiffSummaryErrors, FailureIsAGitDiffSummaryError) {
  TempDir tmp;
  // Without any output the message ends at the exit status, with no colon after it.
  FakeProgram git("git", "exit 2");
  ScopedEnv path("PATH", git.PathWithFake());
  auto got = Client{}.DiffSummary(Context::Background(), tmp.path());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "git diff summary: exit status 2");
}

}  // namespace
}  // namespace orvane::git
