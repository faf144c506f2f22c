// The commit history against real git on fixture repositories.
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

// --- Log ------------------------------------------------------------------------------

TEST_F(BranchesTest, LogListsNewestFirstWithCommitterDates) {
  // The fixture's "base" is commit 0, so these two are commits 1 and 2, the numbers passed to
  // FixtureCommitDate below. A count of 2 leaves "base" out.
  const std::string second = repo_.CommitFile("a.txt", "2\n", "second");
  const std::string third = repo_.CommitFile("a.txt", "3\n", "third: with | odd \"chars\"");
  auto got = client_.Log(ctx_, repo_.path(), 2);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].Hash, third);
  EXPECT_EQ((*got)[0].Subject, "third: with | odd \"chars\"");
  EXPECT_EQ(FormatRFC3339((*got)[0].Committed), FixtureCommitDate(2));
  EXPECT_EQ((*got)[1].Hash, second);
  EXPECT_EQ(FormatRFC3339((*got)[1].Committed), FixtureCommitDate(1));
}

TEST_F(BranchesTest, LogCountOfZeroMeansTwenty) {
  // With "base" this makes 23 commits, more than the default of 20, so the limit shows in the
  // result; the newest is "empty 21" as the loop counts from 0.
  for (int i = 0; i < 22; ++i) repo_.Commit("empty " + std::to_string(i));
  for (int count : {0, -5}) {
    auto got = client_.Log(ctx_, repo_.path(), count);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->size(), 20u) << count;
    EXPECT_EQ(got->front().Subject, "empty 21");
  }
  // A count above what exists gives the whole history, 22 + 1 commits.
  auto all = client_.Log(ctx_, repo_.path(), 100);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->size(), 23u);
}

TEST_F(BranchesTest, LogOfARepositoryWithoutCommitsIsEmpty) {
  GitRepo empty = GitRepo::Init(tmp_.Path("empty"));
  // git log exits with an error on a branch without commits; Log turns this ExitError into an
  // empty list.
  auto got = client_.Log(ctx_, empty.path(), 0);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_TRUE(got->empty());
}

TEST_F(BranchesTest, LogOfAPlainFolderIsEmpty) {
  // Here the empty list has another source: runInRepository gives no result outside a repository,
  // and Log returns before it looks at an exit status.
  auto got = client_.Log(ctx_, tmp_.MakeDir("plain"), 0);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_TRUE(got->empty());
}

TEST(LogErrors, MissingGitIsAGitLogError) {
  TempDir tmp;
  // Without git on PATH the run fails to start, which is not an ExitError, so Log must not hide it
  // as an empty history.
  ScopedEnv path("PATH", tmp.path());
  auto got = Client{}.Log(Context::Background(), tmp.path(), 5);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "git log: exec: \"git\": executable file not found in $PATH");
}

TEST(LogErrors, UnparsableLogIsTheParsersError) {
  TempDir tmp;
  // The fake succeeds, so its output reaches the parser: one non-empty field where three per
  // commit are needed.
  FakeProgram git("git", "echo garbage");
  ScopedEnv path("PATH", git.PathWithFake());
  auto got = Client{}.Log(Context::Background(), tmp.path(), 5);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "invalid commit line");
}

}  // namespace
}  // namespace orvane::git
