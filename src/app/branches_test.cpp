/*
 * Drives branch checkout and creation through the service and compares the branch git reports with
 * the one stored by the following rescan. Every test starts from a refreshed store holding a
 * repository on main, with a second branch, and a plain directory. Refusals are told apart by
 * their message, because the project lookup, the stored git summary, the branch list and git
 * itself can each end a change.
 */
#include <gtest/gtest.h>

#include "app/service_test_fixture.h"

namespace orvane::app {
namespace {

using testing::GitRepo;

class BranchTest : public ServiceTest {
 protected:
  BranchTest() : repo_(GitRepo::Init(ProjectPath("app"))) {
    repo_.CommitFile("a.txt", "main\n", "first");
    repo_.Git({"branch", "feature"});
    MakeProject("plain");
    // The scan must follow the creation of both projects, because branch changes look up the
    // stored record and trust its git summary.
    auto refreshed = service_.Refresh(ctx_);
    // A constructor cannot use the ASSERT macros, which return from the function, so a failure is
    // recorded and the test body still runs.
    EXPECT_TRUE(refreshed) << refreshed.error().Message();
  }

  // Asks git rather than the store, so a test can check the two separately. The output keeps its
  // newline, hence "feature\n" in the expectations.
  std::string CurrentBranch() {
    return testing::GitRepo(ProjectPath("app")).Git({"branch", "--show-current"});
  }

  GitRepo repo_;
  Service service_ = MakeService();
  std::string app_ = project::IDFromPath(ProjectPath("app"));
  std::string plain_ = project::IDFromPath(ProjectPath("plain"));
};

TEST_F(BranchTest, CheckoutSwitchesToAnExistingBranchAndRescans) {
  ASSERT_TRUE(service_.CheckoutBranch(ctx_, app_, "feature"));
  EXPECT_EQ(CurrentBranch(), "feature\n");
  EXPECT_EQ(StoredAt("app").Git.Branch, "feature");
}

TEST_F(BranchTest, CreateMakesANewBranchAndRescans) {
  ASSERT_TRUE(service_.CreateBranch(ctx_, app_, "topic/new-1.2"));
  EXPECT_EQ(CurrentBranch(), "topic/new-1.2\n");
  EXPECT_EQ(StoredAt("app").Git.Branch, "topic/new-1.2");
}

TEST_F(BranchTest, RefusedChangesNameTheReason) {
  struct Case {
    std::string name;
    Status status;
    std::string message;
  };
  const std::string unknown(40, 'e');
  // Every call runs while this array is initialised, in order and on the same repository; the loop
  // below only inspects the kept results.
  const Case cases[] = {
      {"checkout unknown project", service_.CheckoutBranch(ctx_, unknown, "feature"), "project not found"},
      {"create unknown project", service_.CreateBranch(ctx_, unknown, "x"), "project not found"},
      {"checkout outside git", service_.CheckoutBranch(ctx_, plain_, "main"),
       "project is not a git repository"},
      {"create outside git", service_.CreateBranch(ctx_, plain_, "x"), "project is not a git repository"},
      {"checkout missing branch", service_.CheckoutBranch(ctx_, app_, "nope"), "branch does not exist"},
      // The existence test comes first, so a malformed name is just not a branch.
      {"checkout malformed name", service_.CheckoutBranch(ctx_, app_, "a..b"), "branch does not exist"},
      {"create existing branch", service_.CreateBranch(ctx_, app_, "feature"), "branch already exists"},
      {"create malformed name", service_.CreateBranch(ctx_, app_, "a..b"),
       "branch name contains forbidden sequence"},
      {"create option-like name", service_.CreateBranch(ctx_, app_, "-f"),
       "branch name must not start with '-'"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.status) << c.name;
    EXPECT_EQ(c.status.error().Message(), c.message) << c.name;
  }
  // Creating a branch also switches to it, so a wrongly accepted create would show here as well as
  // a checkout.
  EXPECT_EQ(CurrentBranch(), "main\n");
}

// No refresh follows the Init, so the stored IsRepo is still false and branchTarget refuses before
// it lists branches.
TEST_F(BranchTest, ARepositoryCreatedSinceTheLastScanIsNotUsed) {
  GitRepo::Init(ProjectPath("plain")).Commit("now a repository");
  auto status = service_.CreateBranch(ctx_, plain_, "x");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(), "project is not a git repository");
}

// The file differs between the two branches and has an uncommitted edit on main, which a checkout
// would overwrite, so git refuses.
TEST_F(BranchTest, ACheckoutGitRefusesReportsGitsMessageAndSkipsTheRescan) {
  repo_.Git({"checkout", "-q", "feature"});
  repo_.CommitFile("a.txt", "feature\n", "change on feature");
  repo_.Git({"checkout", "-q", "main"});
  repo_.Write("a.txt", "local change\n");
  // Serves as a witness: a rescan would store this third project and raise the count from 2 to 3.
  MakeProject("appeared-later");

  auto status = service_.CheckoutBranch(ctx_, app_, "feature");
  ASSERT_FALSE(status);
  // With position 0, rfind matches only at the start, so this is a prefix test that leaves the
  // rest of git's message open.
  EXPECT_EQ(status.error().Message().rfind("git checkout \"feature\": error: Your local changes", 0), 0u)
      << status.error().Message();
  EXPECT_EQ(CurrentBranch(), "main\n");
  EXPECT_EQ(Stored().size(), 2u);  // no rescan after a failed change
}

}  // namespace
}  // namespace orvane::app
