// Branches, checkout and branch creation against real git on fixture repositories.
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

// --- Branches -------------------------------------------------------------------------

TEST_F(BranchesTest, ListsLocalBranchesAndTheCurrentOne) {
  auto got = client_.Branches(ctx_, repo_.path());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  // git sorts by ref name unless told otherwise, so feature/login comes before main although the
  // fixture creates it later.
  EXPECT_EQ(got->branches, (std::vector<std::string>{"feature/login", "main", "release-1.2"}));
  EXPECT_EQ(got->current, "main");
}

TEST_F(BranchesTest, DetachedHeadHasNoCurrentBranch) {
  // A detached HEAD holds a commit, not a branch, so the marked entry has no "refs/heads/" name
  // and Branches stores it as the state.
  repo_.Git({"checkout", "-q", "--detach"});
  auto got = client_.Branches(ctx_, repo_.path());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->current, "");
  // Only real branches are listed; git's line for the detached HEAD is the state.
  EXPECT_EQ(got->branches, (std::vector<std::string>{"feature/login", "main", "release-1.2"}));
  // Only the start is compared, because an abbreviated commit hash follows it.
  EXPECT_TRUE(got->state.starts_with("(HEAD detached at ")) << got->state;
}

TEST_F(BranchesTest, PlainFolderHasNoBranchesAndNoError) {
  auto got = client_.Branches(ctx_, tmp_.MakeDir("plain"));
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_TRUE(got->branches.empty());
  EXPECT_EQ(got->current, "");
}

TEST_F(BranchesTest, RepositoryWithoutCommitsListsNothingButKnowsItsBranch) {
  // No branch ref exists before the first commit, so the listing has no marked entry and the name
  // comes from the second command, "git branch --show-current".
  GitRepo empty = GitRepo::Init(tmp_.Path("empty"));
  auto got = client_.Branches(ctx_, empty.path());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_TRUE(got->branches.empty());
  EXPECT_EQ(got->current, "main");
}

TEST(BranchesErrors, FailingListIsAGitBranchListError) {
  TempDir tmp;
  // The text goes to stderr and still has to appear in the error, since the client reads both
  // streams as one output.
  FakeProgram git("git", "echo 'fatal: broken' >&2; exit 129");
  ScopedEnv path("PATH", git.PathWithFake());
  auto got = Client{}.Branches(Context::Background(), tmp.path());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "git branch list: exit status 129: fatal: broken");
}

TEST(BranchesErrors, FailingCurrentIsAGitBranchCurrentError) {
  TempDir tmp;
  // The runner puts seven arguments before the command (three -c pairs and --no-optional-locks),
  // so $8 is "branch" and $9 is "--list" or "--show-current". The listing's "main" has one field
  // instead of three and is skipped; with no entry marked, Branches runs the second command, which
  // exits 1. One more global option would shift $9 and make the listing fail instead.
  FakeProgram git("git", "case \"$9\" in --list) echo main;; *) exit 1;; esac");
  ScopedEnv path("PATH", git.PathWithFake());
  auto got = Client{}.Branches(Context::Background(), tmp.path());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "git branch current: exit status 1");
}

// --- CheckoutBranch and CreateBranch --------------------------------------------------

TEST_F(BranchesTest, CheckoutSwitchesToAnExistingBranch) {
  ASSERT_TRUE(client_.CheckoutBranch(ctx_, repo_.path(), "feature/login").has_value());
  EXPECT_EQ(client_.Branches(ctx_, repo_.path())->current, "feature/login");
}

TEST_F(BranchesTest, CheckoutRefusedByGitCarriesGitsMessage) {
  // The commit on feature/login is what makes git refuse: while both branches point at the same
  // commit, a checkout would succeed and carry the local change along.
  repo_.Git({"checkout", "-q", "feature/login"});
  repo_.CommitFile("a.txt", "feature\n", "feature change");
  repo_.Git({"checkout", "-q", "main"});
  repo_.Write("a.txt", "local change in the way\n");

  Status s = client_.CheckoutBranch(ctx_, repo_.path(), "feature/login");
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().Message(),
            "git checkout \"feature/login\": error: Your local changes to the following files would be "
            "overwritten by checkout:\n\ta.txt\nPlease commit your changes or stash them before you switch "
            "branches.\nAborting");
  // The message holds only git's words; the kind is found through the run's error, which
  // changeBranch attaches as the cause.
  EXPECT_TRUE(s.error().Is(ErrorKind::ExitError));
  EXPECT_EQ(client_.Branches(ctx_, repo_.path())->current, "main");
  EXPECT_EQ(ReadFile(repo_.path() + "/a.txt"), "local change in the way\n");
}

TEST_F(BranchesTest, CheckoutOfANameThatIsAlsoAFileNeverRestoresTheFile) {
  // a.txt is tracked and no branch has that name, so a plain "git checkout a.txt" would succeed
  // and put "base" back over this text.
  repo_.Write("a.txt", "unsaved work\n");
  Status s = client_.CheckoutBranch(ctx_, repo_.path(), "a.txt");
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(s.error().Message().starts_with("git checkout \"a.txt\": ")) << s.error().Message();
  EXPECT_EQ(ReadFile(repo_.path() + "/a.txt"), "unsaved work\n");
}

TEST_F(BranchesTest, CheckoutOfAnInvalidNameNeverRunsGit) {
  FakeProgram git = FakeProgram::Recording("git");
  ScopedEnv path("PATH", git.PathWithFake());
  // The names fail different rules: "-f" and "--orphan=x" would be read as options, "main@{1}" and
  // "a..b" hold forbidden sequences, and "HEAD~1" and "x y" reach the character pattern, as the
  // blank inside "x y" is not at an end.
  for (const char* name : {"-f", "--orphan=x", "HEAD~1", "main@{1}", "a..b", "", "x y"}) {
    Status checkout = client_.CheckoutBranch(ctx_, repo_.path(), name);
    ASSERT_FALSE(checkout.has_value()) << name;
    EXPECT_TRUE(checkout.error().Is(ErrorKind::Invalid)) << name;
    Status create = client_.CreateBranch(ctx_, repo_.path(), name);
    ASSERT_FALSE(create.has_value()) << name;
    // Both calls validate before a label is added, so the messages are equal.
    EXPECT_EQ(create.error().Message(), checkout.error().Message());
  }
  EXPECT_TRUE(git.Calls().empty());
  EXPECT_EQ(client_.CheckoutBranch(ctx_, repo_.path(), "-f").error().Message(),
            "branch name must not start with '-'");
}

TEST_F(BranchesTest, CreateMakesAndSwitchesToTheNewBranch) {
  ASSERT_TRUE(client_.CreateBranch(ctx_, repo_.path(), "feature/new-thing").has_value());
  auto got = client_.Branches(ctx_, repo_.path());
  EXPECT_EQ(got->current, "feature/new-thing");
  // Three branches come from the fixture, the fourth is the new one.
  EXPECT_EQ(got->branches.size(), 4u);
}

TEST_F(BranchesTest, CreateOfAnExistingBranchCarriesGitsMessage) {
  // The name passes validation, so the refusal is git's own: -b does not reset a branch that
  // exists.
  Status s = client_.CreateBranch(ctx_, repo_.path(), "release-1.2");
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().Message(),
            "git checkout -b \"release-1.2\": fatal: a branch named 'release-1.2' already exists");
}

TEST(CheckoutErrors, MissingGitGivesTheCheckoutLabelWithEmptyOutput) {
  TempDir tmp;
  // PATH holds just the empty temporary folder, so git cannot be started.
  ScopedEnv path("PATH", tmp.path());
  Status s = Client{}.CheckoutBranch(Context::Background(), tmp.path(), "main");
  ASSERT_FALSE(s.has_value());
  // The run's own error text is not part of the message, only git's (here: no) output.
  EXPECT_EQ(s.error().Message(), "git checkout \"main\": ");
  // The kind still tells a failed start from a refusal by git, which is an ExitError.
  EXPECT_TRUE(s.error().Is(ErrorKind::StartError));
}

}  // namespace
}  // namespace orvane::git
