// Branches, history and changes against real git on fixture repositories.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/time.h"
#include "fake_program.h"
#include "git/git.h"
#include "git_repo.h"
#include "temp_dir.h"

namespace orvane::git {

void PrintTo(const ChangedFile& f, std::ostream* os) { *os << "{" << f.Status << ", " << f.Path << "}"; }

namespace {

using orvane::testing::FakeProgram;
using orvane::testing::FixtureCommitDate;
using orvane::testing::GitIsolation;
using orvane::testing::GitRepo;
using orvane::testing::ScopedEnv;
using orvane::testing::TempDir;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class BranchesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_.CommitFile("a.txt", "base\n", "base");
    repo_.Git({"branch", "feature/login"});
    repo_.Git({"branch", "release-1.2"});
  }

  GitIsolation isolation_;
  TempDir tmp_;
  GitRepo repo_ = GitRepo::Init(tmp_.Path("repo with blanks"));
  Client client_;
  Context ctx_ = Context::Background();
  // Keeps git from finding a repository above the temp folder for the plain-folder cases.
  ScopedEnv ceiling_{"GIT_CEILING_DIRECTORIES", tmp_.path()};
};

// --- Branches -------------------------------------------------------------------------

TEST_F(BranchesTest, ListsLocalBranchesAndTheCurrentOne) {
  auto got = client_.Branches(ctx_, repo_.path());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->branches, (std::vector<std::string>{"feature/login", "main", "release-1.2"}));
  EXPECT_EQ(got->current, "main");
}

TEST_F(BranchesTest, DetachedHeadHasNoCurrentBranch) {
  repo_.Git({"checkout", "-q", "--detach"});
  auto got = client_.Branches(ctx_, repo_.path());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->current, "");
  // The listing is kept as git prints it, with git's line for the detached HEAD.
  ASSERT_EQ(got->branches.size(), 4u);
  EXPECT_TRUE(got->branches[0].starts_with("(HEAD detached at ")) << got->branches[0];
}

TEST_F(BranchesTest, PlainFolderHasNoBranchesAndNoError) {
  auto got = client_.Branches(ctx_, tmp_.MakeDir("plain"));
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_TRUE(got->branches.empty());
  EXPECT_EQ(got->current, "");
}

TEST_F(BranchesTest, RepositoryWithoutCommitsListsNothingButKnowsItsBranch) {
  GitRepo empty = GitRepo::Init(tmp_.Path("empty"));
  auto got = client_.Branches(ctx_, empty.path());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_TRUE(got->branches.empty());
  EXPECT_EQ(got->current, "main");
}

TEST(BranchesErrors, FailingListIsAGitBranchListError) {
  TempDir tmp;
  FakeProgram git("git", "echo 'fatal: broken' >&2; exit 129");
  ScopedEnv path("PATH", git.SearchPath());
  auto got = Client{}.Branches(Context::Background(), tmp.path());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "git branch list: exit status 129: fatal: broken");
}

TEST(BranchesErrors, FailingCurrentIsAGitBranchCurrentError) {
  TempDir tmp;
  FakeProgram git("git", "case \"$7\" in --list) echo main;; *) exit 1;; esac");
  ScopedEnv path("PATH", git.SearchPath());
  auto got = Client{}.Branches(Context::Background(), tmp.path());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "git branch current: exit status 1");
}

// --- Log ------------------------------------------------------------------------------

TEST_F(BranchesTest, LogListsNewestFirstWithCommitterDates) {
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
  for (int i = 0; i < 22; ++i) repo_.Commit("empty " + std::to_string(i));
  for (int count : {0, -5}) {
    auto got = client_.Log(ctx_, repo_.path(), count);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->size(), 20u) << count;
    EXPECT_EQ(got->front().Subject, "empty 21");
  }
  auto all = client_.Log(ctx_, repo_.path(), 100);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->size(), 23u);
}

TEST_F(BranchesTest, LogOfARepositoryWithoutCommitsIsEmpty) {
  GitRepo empty = GitRepo::Init(tmp_.Path("empty"));
  auto got = client_.Log(ctx_, empty.path(), 0);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_TRUE(got->empty());
}

TEST_F(BranchesTest, LogOfAPlainFolderIsEmpty) {
  auto got = client_.Log(ctx_, tmp_.MakeDir("plain"), 0);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_TRUE(got->empty());
}

TEST(LogErrors, MissingGitIsAGitLogError) {
  TempDir tmp;
  ScopedEnv path("PATH", tmp.path());
  auto got = Client{}.Log(Context::Background(), tmp.path(), 5);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "git log: exec: \"git\": executable file not found in $PATH");
}

TEST(LogErrors, UnparsableLogIsTheParsersError) {
  TempDir tmp;
  FakeProgram git("git", "echo garbage");
  ScopedEnv path("PATH", git.SearchPath());
  auto got = Client{}.Log(Context::Background(), tmp.path(), 5);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "invalid commit line");
}

// --- ChangedFiles and DiffSummary -----------------------------------------------------

TEST_F(BranchesTest, ChangedFilesKeepsGitsStatusColumnsAndPaths) {
  repo_.CommitFile("old name.txt", "rename me\n", "to rename");
  repo_.Write("a.txt", "modified\n");
  repo_.Write("new dir/file.txt", "new\n");
  repo_.Git({"mv", "old name.txt", "new name.txt"});
  repo_.Write("staged.txt", "s\n");
  repo_.Git({"add", "staged.txt"});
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

TEST_F(BranchesTest, ChangedFilesOfACleanTreeIsEmpty) {
  auto got = client_.ChangedFiles(ctx_, repo_.path());
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->empty());
}

TEST_F(BranchesTest, ChangedFilesOfAPlainFolderIsEmpty) {
  auto got = client_.ChangedFiles(ctx_, tmp_.MakeDir("plain"));
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_TRUE(got->empty());
}

TEST(ChangedFilesErrors, FailureIsAGitStatusFilesError) {
  TempDir tmp;
  FakeProgram git("git", "echo 'fatal: index file corrupt' >&2; exit 128");
  ScopedEnv path("PATH", git.SearchPath());
  auto got = Client{}.ChangedFiles(Context::Background(), tmp.path());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "git status files: exit status 128: fatal: index file corrupt");
}

TEST(ChangedFilesParsing, FirstLineKeepsItsLeadingStatusBlank) {
  TempDir tmp;
  FakeProgram git("git", "printf ' M a.txt\\n?? new dir/\\nXY\\n\\n   \\n'");
  ScopedEnv path("PATH", git.SearchPath());
  auto got = Client{}.ChangedFiles(Context::Background(), tmp.path());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (std::vector<ChangedFile>{{"M", "a.txt"}, {"??", "new dir/"}}));
}

TEST_F(BranchesTest, DiffSummaryShowsUnstagedChangesOnly) {
  repo_.Write("a.txt", "base\nmore\n");
  repo_.Write("untracked.txt", "not in the diff\n");
  auto got = client_.DiffSummary(ctx_, repo_.path());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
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
  FakeProgram git("git", "exit 2");
  ScopedEnv path("PATH", git.SearchPath());
  auto got = Client{}.DiffSummary(Context::Background(), tmp.path());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "git diff summary: exit status 2");
}

// --- CheckoutBranch and CreateBranch --------------------------------------------------

TEST_F(BranchesTest, CheckoutSwitchesToAnExistingBranch) {
  ASSERT_TRUE(client_.CheckoutBranch(ctx_, repo_.path(), "feature/login").has_value());
  EXPECT_EQ(client_.Branches(ctx_, repo_.path())->current, "feature/login");
}

TEST_F(BranchesTest, CheckoutRefusedByGitCarriesGitsMessage) {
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
  EXPECT_TRUE(s.error().Is(ErrorKind::ExitError));
  EXPECT_EQ(client_.Branches(ctx_, repo_.path())->current, "main");
  EXPECT_EQ(ReadFile(repo_.path() + "/a.txt"), "local change in the way\n");
}

TEST_F(BranchesTest, CheckoutOfANameThatIsAlsoAFileNeverRestoresTheFile) {
  repo_.Write("a.txt", "unsaved work\n");
  Status s = client_.CheckoutBranch(ctx_, repo_.path(), "a.txt");
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(s.error().Message().starts_with("git checkout \"a.txt\": ")) << s.error().Message();
  EXPECT_EQ(ReadFile(repo_.path() + "/a.txt"), "unsaved work\n");
}

TEST_F(BranchesTest, CheckoutOfAnInvalidNameNeverRunsGit) {
  FakeProgram git = FakeProgram::Recording("git");
  ScopedEnv path("PATH", git.SearchPath());
  for (const char* name : {"-f", "--orphan=x", "HEAD~1", "main@{1}", "a..b", "", "x y"}) {
    Status checkout = client_.CheckoutBranch(ctx_, repo_.path(), name);
    ASSERT_FALSE(checkout.has_value()) << name;
    EXPECT_TRUE(checkout.error().Is(ErrorKind::Invalid)) << name;
    Status create = client_.CreateBranch(ctx_, repo_.path(), name);
    ASSERT_FALSE(create.has_value()) << name;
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
  EXPECT_EQ(got->branches.size(), 4u);
}

TEST_F(BranchesTest, CreateOfAnExistingBranchCarriesGitsMessage) {
  Status s = client_.CreateBranch(ctx_, repo_.path(), "release-1.2");
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().Message(), "git checkout -b \"release-1.2\": fatal: a branch named 'release-1.2' already exists");
}

TEST(CheckoutErrors, MissingGitGivesTheCheckoutLabelWithEmptyOutput) {
  TempDir tmp;
  ScopedEnv path("PATH", tmp.path());
  Status s = Client{}.CheckoutBranch(Context::Background(), tmp.path(), "main");
  ASSERT_FALSE(s.has_value());
  // The run's own error text is not part of the message, only git's (here: no) output.
  EXPECT_EQ(s.error().Message(), "git checkout \"main\": ");
  EXPECT_TRUE(s.error().Is(ErrorKind::StartError));
}

}  // namespace
}  // namespace orvane::git
