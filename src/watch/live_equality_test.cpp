// After any sequence of changes and a quiet period, the live catalogue holds what a
// full rescan stores, field by field: a randomised walk over real repositories,
// compared against a rescan after every step.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

#include "base/time.h"
#include "watch/live_fixture.h"

namespace orvane::watch {
namespace {

using testing::GitRepo;

// Every field that a rescan stores, except the scan time, which differs by design.
std::string Differences(const project::Project& a, const project::Project& b) {
  std::ostringstream out;
  // Adds a name only when the two values differ, each after a space, so equal records give "" and
  // a pair that differs in branch and dirty state gives " Git.Branch Git.Dirty". Path is not among
  // the fields: the test asserts it before it calls this.
  auto field = [&](std::string_view name, const auto& x, const auto& y) {
    if (!(x == y)) out << " " << name;
  };
  field("Name", a.Name, b.Name);
  field("RootName", a.RootName, b.RootName);
  field("PrimaryType", a.PrimaryType, b.PrimaryType);
  field("State", a.State, b.State);
  field("Favorite", a.Favorite, b.Favorite);
  field("Description", a.Description, b.Description);
  field("Notes", a.Notes, b.Notes);
  field("Labels", a.Labels, b.Labels);
  field("LastOpenedAt", a.LastOpenedAt, b.LastOpenedAt);
  field("Git.IsRepo", a.Git.IsRepo, b.Git.IsRepo);
  field("Git.Branch", a.Git.Branch, b.Git.Branch);
  field("Git.Dirty", a.Git.Dirty, b.Git.Dirty);
  field("Git.Ahead", a.Git.Ahead, b.Git.Ahead);
  field("Git.Behind", a.Git.Behind, b.Git.Behind);
  field("Git.LastCommitHash", a.Git.LastCommitHash, b.Git.LastCommitHash);
  field("Git.LastCommitSubject", a.Git.LastCommitSubject, b.Git.LastCommitSubject);
  field("Git.LastCommitAt", a.Git.LastCommitAt, b.Git.LastCommitAt);
  field("MiseTools", a.MiseTools, b.MiseTools);
  field("Ports", a.Ports, b.Ports);
  field("ComposeFiles", a.ComposeFiles, b.ComposeFiles);
  field("TodoPath", a.TodoPath, b.TodoPath);
  field("ReadmePath", a.ReadmePath, b.ReadmePath);
  field("Markers", a.Markers, b.Markers);
  field("LastModified", a.LastModified, b.LastModified);
  return out.str();
}

// Step makes one random change on disk and describes it in done for the failure messages. It needs
// repos_, origin_ and clone_ filled first, because it picks from and dereferences them without a
// check.
class LiveEqualityTest : public LiveTest {
 protected:
  // The walk's moves; each leaves the workspace in a state a developer could make.
  void Step(std::mt19937& rng, std::string& done) {
    // n must not be zero, so the calls on branches_ and extra_ stand behind an empty check. A
    // plain remainder of mt19937's standardised sequence gives the same picks for a seed with any
    // standard library, which the standard distributions do not promise.
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    GitRepo& repo = repos_[pick(repos_.size())];
    // Never reset between seeds, so names stay unique over the whole walk: with 12 steps a seed,
    // the second seed starts at n = 12.
    const std::string n = std::to_string(counter_++);
    switch (pick(14)) {
      case 0:
        repo.CommitFile("src/f" + n + ".txt", n, "commit " + n);
        done = "commit in " + repo.path();
        break;
      case 1: {
        const std::string branch = "b" + n;
        (void)repo.TryGit({"branch", branch});
        // The list is shared by all repositories, so a later checkout or delete may name a branch
        // that the picked repository lacks. Git then refuses and the step changes nothing, which
        // is a valid step too.
        branches_.push_back(branch);
        done = "branch " + branch;
        break;
      }
      case 2:
        if (!branches_.empty()) {
          (void)repo.TryGit({"checkout", "-q", branches_[pick(branches_.size())]});
        } else {
          (void)repo.TryGit({"checkout", "-q", "main"});
        }
        done = "checkout in " + repo.path();
        break;
      case 3:
        // The name stays in branches_ after the delete, and git refuses to delete the branch that
        // is checked out; both only make some later moves fail harmlessly.
        if (!branches_.empty()) (void)repo.TryGit({"branch", "-D", branches_[pick(branches_.size())]});
        done = "delete branch in " + repo.path();
        break;
      case 4:
        repo.Write("stage" + n + ".txt", n);
        (void)repo.TryGit({"add", "-A"});
        done = "stage in " + repo.path();
        break;
      case 5:
        // The folder c<n> is new each time, so the file arrives together with a folder that no
        // earlier listing could have contained.
        repo.Write("a/b/c" + n + "/deep.txt", n);
        done = "nested edit in " + repo.path();
        break;
      case 6:
        // The origin lies outside root_, so this commit alone touches nothing in the workspace;
        // the fetch then moves the clone's remote-tracking ref without touching its working tree.
        origin_->CommitFile("up" + n + ".txt", n, "upstream " + n);
        (void)clone_->TryGit({"fetch", "-q", "origin"});
        done = "fetch";
        break;
      case 7:
        // A rebase can stop halfway on a conflict, and the abort takes the clone out of that
        // state. If git refused to start at all, the abort fails as well and is ignored.
        if (!clone_->TryGit({"rebase", "-q", "origin/main"})) (void)clone_->TryGit({"rebase", "--abort"});
        done = "rebase";
        break;
      case 8:
        // With -u untracked files are stashed too, so files written by earlier moves can vanish
        // from the working tree in one step.
        if (!repo.TryGit({"stash", "push", "-u", "-q"})) (void)repo.TryGit({"stash", "pop", "-q"});
        done = "stash in " + repo.path();
        break;
      case 9:
        repo.Write("README.md", "# readme " + n + "\nPORT=" + std::to_string(3000 + pick(100)) + "\n");
        done = "README in " + repo.path();
        break;
      case 10:
        repo.Write(pick(2) ? "TODO.md" : ".orvane/todo.md", "- [ ] " + n + "\n");
        done = "TODO in " + repo.path();
        break;
      case 11:
        repo.Write(".env", "PORT=" + std::to_string(4000 + pick(1000)) + "\n");
        done = ".env in " + repo.path();
        break;
      case 12:
        // Lands at depth 2 below the root (clones, then c<n>), the deepest level the fixture's
        // MaxDepth of 2 allows, and brings the origin's go.mod along as a project marker.
        GitRepo::Clone(origin_->path(), root_ + "/clones/c" + n);
        // Kept apart from repos_, so that no later move edits a clone that case 13 has already
        // deleted.
        extra_.push_back(root_ + "/clones/c" + n);
        done = "clone c" + n;
        break;
      case 13:
        // With no extra clone left, done stays empty and the step compares an unchanged workspace.
        if (!extra_.empty()) {
          const size_t i = pick(extra_.size());
          std::error_code ec;
          std::filesystem::remove_all(extra_[i], ec);
          done = "delete " + extra_[i];
          // Comes last because done still reads extra_[i], and the erase shifts the later paths
          // down.
          extra_.erase(extra_.begin() + static_cast<long>(i));
        }
        break;
    }
  }

  std::vector<GitRepo> repos_;
  std::optional<GitRepo> origin_;
  std::optional<GitRepo> clone_;
  std::vector<std::string> branches_;
  std::vector<std::string> extra_;
  int counter_ = 0;
};

TEST_F(LiveEqualityTest, EveryStepEndsWhereARescanWouldStore) {
  // Placed beside root_, not below it, so the origin itself never shows up as a project.
  origin_ = GitRepo::Init(tmp_.Path("origin"));
  origin_->CommitFile("go.mod", "module o\n", "first");
  clone_ = GitRepo::Clone(origin_->path(), root_ + "/tracking");
  for (const char* name : {"alpha", "group/beta"}) {
    repos_.push_back(GitRepo::Init(root_ + "/" + name));
    repos_.back().CommitFile("README.md", "# x\n", "first");
  }
  // The clone also takes part in the ordinary moves, while clone_ stays at hand for fetch and
  // rebase.
  repos_.push_back(*clone_);
  Rescan();
  // Follows a rescan, which stores the record to be marked. The favourite is not derived from the
  // files, so the comparison shows if only one of the two ways of storing loses it.
  ASSERT_TRUE(store_.SetFavorite(ctx_, project::IDFromPath(repos_[0].path()), true));
  StartLive();

  for (uint32_t seed : {1u, 2u, 3u}) {
    std::mt19937 rng(seed);
    for (int step = 0; step < 12; ++step) {
      std::string done;
      Step(rng, done);
      Settle();
      // Must be read before Rescan, which writes to the same store; the other way round, the
      // rescan would be compared with itself.
      const std::vector<project::Project> live = Stored();
      Rescan();
      const std::vector<project::Project> rescanned = Stored();
      // Fatal, because the loop below uses the same index for both lists. Pairing by index also
      // relies on the store listing both in the same order, which the Path check confirms.
      ASSERT_EQ(live.size(), rescanned.size()) << "seed " << seed << " step " << step << ": " << done;
      for (size_t i = 0; i < live.size(); ++i) {
        ASSERT_EQ(live[i].Path, rescanned[i].Path) << "seed " << seed << " step " << step << ": " << done;
        EXPECT_EQ(Differences(live[i], rescanned[i]), "")
            << "seed " << seed << " step " << step << " (" << done << ") at " << live[i].Path;
      }
      // Stops the walk at the first bad step. It also catches failed assertions inside Settle and
      // Rescan, which return only from those helpers and not from this test.
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace orvane::watch
