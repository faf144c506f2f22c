/*
 * Runs the live catalogue against real Git repositories and folders, and compares the stored
 * records with what was done on disk. The tests first fill the store with Rescan, then call
 * StartLive and change files, so whatever the record shows afterwards came from a live update.
 * Settle stands between a change and its check, except where the timer has to find the change.
 */
#include "watch/live_catalogue.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "watch/live_fixture.h"
#include "watch/watch_plan.h"

namespace orvane::watch {
namespace {

using namespace std::chrono_literals;
using testing::GitRepo;

TEST_F(LiveTest, CommitsCheckoutsAndEditsShowWithoutARescanAndUserFieldsStay) {
  GitRepo repo = GitRepo::Init(root_ + "/app");
  repo.CommitFile("README.md", "# app\n", "first");
  Rescan();
  const std::string id = project::IDFromPath(repo.path());
  // Set by the user's side before watching starts, so the updates below have the chance to
  // overwrite them and must not.
  ASSERT_TRUE(store_.SetFavorite(ctx_, id, true));
  ASSERT_TRUE(store_.SetProjectMetadata(ctx_, id, "desc", "notes", "a, b"));
  StartLive();

  // src/deep does not exist when watching begins, so the edit further down is noticed only if
  // folders that appear later are covered too.
  const std::string second = repo.CommitFile("src/deep/main.go", "package main\n", "second");
  Settle();
  auto p = StoredAt(repo.path());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Git.LastCommitHash, second);
  EXPECT_EQ(p->Git.LastCommitSubject, "second");
  EXPECT_FALSE(p->Git.Dirty);
  EXPECT_TRUE(p->Favorite);
  EXPECT_EQ(p->Description, "desc");
  EXPECT_EQ(p->Labels, (std::vector<std::string>{"a", "b"}));

  repo.Write("src/deep/main.go", "package main // edited\n");
  Settle();
  EXPECT_TRUE(StoredAt(repo.path())->Git.Dirty) << "an edit in a nested tracked file";

  // Creating a branch this way leaves the working files alone, so the change has to be noticed in
  // the Git metadata.
  repo.Git({"checkout", "-q", "-b", "feature"});
  Settle();
  EXPECT_EQ(StoredAt(repo.path())->Git.Branch, "feature");

  tmp_.WriteFile("ws/app/TODO.md", "- [ ] x\n");
  tmp_.WriteFile("ws/app/.env", "PORT=3000\n");
  Settle();
  p = StoredAt(repo.path());
  EXPECT_EQ(p->TodoPath, repo.path() + "/TODO.md");
  EXPECT_EQ(p->Ports, (std::vector<int>{3000}));

  const WatchReport report = live_->Report();
  ASSERT_EQ(report.projects.size(), 1u);
  EXPECT_EQ(report.projects[0].coverage, Coverage::Full);
  EXPECT_GT(report.updates, 0u);
  EXPECT_GT(live_->Version(), 0u);
}

TEST_F(LiveTest, NewProjectsAppearAndDeletedOnesArePruned) {
  // Lies beside the watched root, not under it, and serves only as the source of the clone.
  GitRepo origin = GitRepo::Init(tmp_.Path("origin"));
  origin.CommitFile("go.mod", "module o\n", "first");
  GitRepo keep = GitRepo::Init(root_ + "/group/keep");
  keep.CommitFile("README.md", "# keep\n", "first");
  tmp_.WriteFile("ws/old/package.json", "{}\n");
  Rescan();
  StartLive();

  GitRepo::Clone(origin.path(), root_ + "/group/clone");
  tmp_.MakeDir("ws/later");
  // Lets the empty folder be dealt with first, so that Cargo.toml arrives in a folder already
  // known not to be a project.
  Settle();
  tmp_.WriteFile("ws/later/Cargo.toml", "[package]\n");  // a folder that became a project afterwards
  std::error_code ec;
  std::filesystem::remove_all(root_ + "/old", ec);
  Settle();

  auto clone = StoredAt(root_ + "/group/clone");
  ASSERT_TRUE(clone) << "a fresh clone appears";
  EXPECT_EQ(clone->PrimaryType, "go");
  EXPECT_TRUE(clone->Git.IsRepo);
  EXPECT_EQ(clone->Git.Branch, "main");
  EXPECT_TRUE(StoredAt(root_ + "/later")) << "a folder that became a project";
  EXPECT_FALSE(StoredAt(root_ + "/old")) << "a deleted project is pruned";
  // Pruning must take the deleted project alone and spare one that nobody touched.
  EXPECT_TRUE(StoredAt(keep.path()));
}

TEST_F(LiveTest, ProjectsBeyondTheWatchBudgetFallBackToATimer) {
  GitRepo big = GitRepo::Init(root_ + "/big");
  // Six folders, each with an x inside, make 12 in the working tree, far more than the 3 watches
  // added to the core count below.
  for (int i = 0; i < 6; ++i) big.Write("d" + std::to_string(i) + "/x/f.txt", "x");
  big.Commit("first");
  GitRepo none = GitRepo::Init(root_ + "/zzz");
  none.CommitFile("README.md", "# z\n", "first");
  Rescan();

  LiveOptions options;
  // The root, the two projects' folders and big's git metadata fit; its tree does not,
  // and nothing is left for zzz.
  size_t core = 1 + ListProjectFolders(big.path(), RulesFromConfig(cfg_), 1000).core.size();
  options.watch_budget = core + 3;
  // Far below the default of 30 seconds, so several timer periods fit into the 15 second wait
  // below.
  options.timer_period = 300ms;
  StartLive(options);

  const WatchReport report = live_->Report();
  EXPECT_EQ(report.budget, core + 3);
  EXPECT_LE(report.used, report.budget);
  ASSERT_EQ(report.projects.size(), 2u);
  // The report is ordered by path, so index 0 is big and index 1 is zzz. Watches are handed out in
  // that order too, which is why zzz is the one left without.
  EXPECT_EQ(report.projects[0].coverage, Coverage::Partial);
  EXPECT_NE(report.projects[0].reason.find("Beobachtungsbudget"), std::string::npos)
      << report.projects[0].reason;
  EXPECT_EQ(report.projects[1].coverage, Coverage::Timer);
  EXPECT_NE(report.projects[1].reason.find("Beobachtungsbudget"), std::string::npos)
      << report.projects[1].reason;

  // Changes where no watch reaches are picked up by the timer all the same.
  big.Write("d5/x/f.txt", "changed");
  const std::string z2 = none.CommitFile("z.txt", "z", "second");
  // Polls instead of settling: a change without a watch leaves nothing pending until the timer
  // fires, so an idle catalogue would prove nothing here. The deadline lets the checks below
  // report a failure instead of hanging.
  const auto end = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < end &&
         !(StoredAt(big.path())->Git.Dirty && StoredAt(none.path())->Git.LastCommitHash == z2)) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(StoredAt(big.path())->Git.Dirty);
  EXPECT_EQ(StoredAt(none.path())->Git.LastCommitHash, z2);
}

TEST_F(LiveTest, ABurstOfChangesLeadsToOneInspectionPerProject) {
  std::vector<GitRepo> repos;
  for (int i = 0; i < 5; ++i) {
    repos.push_back(GitRepo::Init(root_ + "/p" + std::to_string(i)));
    repos.back().CommitFile("README.md", "# p\n", "first");
  }
  Rescan();
  StartLive();
  for (GitRepo& r : repos) {
    // 40 writes in each of 5 projects are 200 changes, and they also fall into a folder that is
    // new to the watcher.
    for (int f = 0; f < 40; ++f) r.Write("many/f" + std::to_string(f) + ".txt", "x");
  }
  Settle();
  const WatchReport report = live_->Report();
  // Counts inspected projects, not updates: the projects may fall due in different rounds, but
  // each may be inspected just once, which gives 5.
  EXPECT_EQ(report.inspections, repos.size());
  for (GitRepo& r : repos) EXPECT_TRUE(StoredAt(r.path())->Git.Dirty);
}

}  // namespace
}  // namespace orvane::watch
