// A rescan reuses the newest commit it stored while HEAD still points at it, and runs
// git log only for repositories whose HEAD moved. What it reports and stores must be
// exactly what a rescan without anything stored finds.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "app/service_test_fixture.h"
#include "base/strings.h"
#include "base/time.h"
#include "fake_program.h"

namespace orvane::app {
namespace {

using testing::FakeProgram;
using testing::GitRepo;
using testing::ScopedEnv;

// One repository: how it is made before the first rescan, and what happens to it
// before the second.
struct Scene {
  std::string name;
  std::function<void(GitRepo&, testing::TempDir&)> make;
  std::function<void(GitRepo&)> change;
  bool head_moves;  // the second rescan must ask git log
};

std::vector<Scene> Scenes() {
  auto nothing = [](GitRepo&) {};
  return {
      {"clean", [](GitRepo& r, testing::TempDir&) { r.CommitFile("a.txt", "a\n", "clean work"); }, nothing,
       false},
      {"dirty",
       [](GitRepo& r, testing::TempDir&) {
         r.CommitFile("a.txt", "a\n", "dirty work");
         r.Write("new.txt", "x");
       },
       nothing, false},
      {"detached",
       [](GitRepo& r, testing::TempDir&) {
         r.CommitFile("a.txt", "1\n", "older");
         r.CommitFile("a.txt", "2\n", "newer");
         r.Git({"checkout", "-q", "--detach", "HEAD~1"});
       },
       nothing, false},
      {"unborn", [](GitRepo& r, testing::TempDir&) { r.Write("package.json", "{}"); }, nothing, false},
      {"gone-upstream",
       [](GitRepo& r, testing::TempDir& tmp) {
         GitRepo origin = GitRepo::Init(tmp.Path("origins/gone"));
         origin.CommitFile("a.txt", "a\n", "shared");
         origin.Git({"branch", "topic"});
         r.Git({"remote", "add", "origin", origin.path()});
         r.Git({"fetch", "-q", "origin"});
         r.Git({"checkout", "-q", "-b", "topic", "--track", "origin/topic"});
         origin.Git({"branch", "-D", "topic"});
         r.Git({"fetch", "-q", "--prune", "origin"});
       },
       nothing, false},
      {"ahead-behind",
       [](GitRepo& r, testing::TempDir& tmp) {
         GitRepo origin = GitRepo::Init(tmp.Path("origins/ab"));
         origin.CommitFile("a.txt", "a\n", "shared");
         r.Git({"remote", "add", "origin", origin.path()});
         r.Git({"fetch", "-q", "origin"});
         r.Git({"reset", "-q", "--hard", "origin/main"});
         r.Git({"branch", "-q", "--set-upstream-to=origin/main"});
         r.CommitFile("mine.txt", "m\n", "mine");
         origin.CommitFile("b.txt", "b\n", "theirs 1");
         origin.CommitFile("c.txt", "c\n", "theirs 2");
         r.Git({"fetch", "-q", "origin"});
       },
       nothing, false},
      {"commit-between", [](GitRepo& r, testing::TempDir&) { r.CommitFile("a.txt", "1\n", "first"); },
       [](GitRepo& r) { r.CommitFile("a.txt", "2\n", "second"); }, true},
      {"branch-switch",
       [](GitRepo& r, testing::TempDir&) {
         r.CommitFile("a.txt", "1\n", "on main");
         r.Git({"checkout", "-q", "-b", "other"});
         r.CommitFile("a.txt", "2\n", "on other");
         r.Git({"checkout", "-q", "main"});
       },
       [](GitRepo& r) {
         r.Git({"checkout", "-q", "other"});
       },
       true},
      {"amended", [](GitRepo& r, testing::TempDir&) { r.CommitFile("a.txt", "1\n", "before amend"); },
       [](GitRepo& r) {
         r.Write("a.txt", "1b\n");
         r.Git({"commit", "-q", "-a", "--amend", "-m", "after amend"});
       },
       true},
      {"rewritten", [](GitRepo& r, testing::TempDir&) { r.CommitFile("a.txt", "1\n", "same subject"); },
       [](GitRepo& r) {
         r.Git({"reset", "-q", "--hard", "HEAD"});
         r.Git({"checkout", "-q", "--orphan", "fresh"});
         r.Write("a.txt", "other content\n");
         r.Commit("same subject");
         r.Git({"branch", "-q", "-D", "main"});
         r.Git({"branch", "-q", "-m", "main"});
       },
       true},
  };
}

// What the report and the catalogue show of a record's git summary: every field, and
// the commit time with the offset the report prints.
std::string GitView(const project::Project& p) {
  const project::GitInfo& g = p.Git;
  return p.Name + " repo=" + (g.IsRepo ? "1" : "0") + " branch=" + g.Branch +
         " dirty=" + (g.Dirty ? "1" : "0") + " ahead=" + std::to_string(g.Ahead) +
         " behind=" + std::to_string(g.Behind) + " hash=" + g.LastCommitHash +
         " subject=" + g.LastCommitSubject + " at=" + FormatRFC3339(g.LastCommitAt) +
         " utc=" + FormatRFC3339UTC(g.LastCommitAt);
}

std::vector<std::string> GitViews(const std::vector<project::Project>& records) {
  std::vector<std::string> views;
  views.reserve(records.size());
  for (const project::Project& p : records) views.push_back(GitView(p));
  return views;
}

// The number of recorded git calls whose arguments include "log".
size_t LogCalls(const FakeProgram& git) {
  size_t n = 0;
  for (const auto& call : git.Calls()) {
    for (const std::string& arg : call) {
      if (arg == "log") {
        ++n;
        break;
      }
    }
  }
  return n;
}

TEST_F(ServiceTest, SecondRescanReusesStoredCommitsAndFindsExactlyWhatAFreshOneFinds) {
  const std::vector<Scene> scenes = Scenes();
  std::vector<GitRepo> repos;
  for (const Scene& s : scenes) {
    repos.push_back(GitRepo::Init(ProjectPath(s.name)));
    s.make(repos.back(), tmp_);
  }
  // One worker: the recording git below appends its calls one at a time.
  auto first = MakeService(1).Refresh(ctx_);
  ASSERT_TRUE(first) << first.error().Message();
  for (size_t i = 0; i < scenes.size(); ++i) scenes[i].change(repos[i]);

  FakeProgram git = FakeProgram::Recording("git", "exec /usr/bin/git \"$@\"\n");
  ScopedEnv path("PATH", git.PathWithFake());

  auto cached = MakeService(1).Refresh(ctx_);
  ASSERT_TRUE(cached) << cached.error().Message();
  size_t moved = 0;
  for (const Scene& s : scenes) moved += s.head_moves ? 1 : 0;
  EXPECT_EQ(LogCalls(git), moved) << "git log ran for a repository whose HEAD stayed";
  const std::vector<project::Project> cached_catalogue = Stored();

  auto fresh_store = storage::Store::Open(tmp_.Path("fresh/orvane.db"));
  ASSERT_TRUE(fresh_store) << fresh_store.error().Message();
  auto fresh = MakeService(1, *fresh_store).Refresh(ctx_);
  ASSERT_TRUE(fresh) << fresh.error().Message();
  auto fresh_catalogue = fresh_store->ListProjects(ctx_);
  ASSERT_TRUE(fresh_catalogue) << fresh_catalogue.error().Message();
  (void)fresh_store->Close();

  // The fixture's states are what they claim to be.
  std::map<std::string, project::GitInfo> by_name;
  for (const project::Project& p : *fresh) by_name[p.Name] = p.Git;
  EXPECT_EQ(by_name["detached"].Branch, "(detached)");
  EXPECT_EQ(by_name["unborn"].Branch, "main");
  EXPECT_EQ(by_name["gone-upstream"].Branch, "topic");
  EXPECT_EQ(by_name["ahead-behind"].Ahead, 1);
  EXPECT_EQ(by_name["ahead-behind"].Behind, 2);
  EXPECT_TRUE(by_name["dirty"].Dirty);
  EXPECT_EQ(by_name["branch-switch"].LastCommitSubject, "on other");
  EXPECT_EQ(by_name["amended"].LastCommitSubject, "after amend");
  EXPECT_EQ(by_name["commit-between"].LastCommitSubject, "second");

  EXPECT_EQ(GitViews(*cached), GitViews(*fresh));
  EXPECT_EQ(GitViews(cached_catalogue), GitViews(*fresh_catalogue));
  EXPECT_EQ(TakeLog(), std::vector<std::string>{});
}

// A stored commit whose hash HEAD no longer names is never shown, even when the new
// commit has the same subject and the same time.
TEST_F(ServiceTest, RewrittenHistoryWithTheSameSubjectAndTimeGetsTheNewHash) {
  GitRepo repo = GitRepo::Init(ProjectPath("api"));
  repo.CommitFile("a.txt", "1\n", "release");
  ASSERT_TRUE(MakeService().Refresh(ctx_));
  const std::string old_hash = StoredAt("api").Git.LastCommitHash;

  repo.Git({"reset", "-q", "--soft", "HEAD"});
  repo.Write("a.txt", "2\n");
  // The same fixed date as the replaced commit: only the tree differs.
  repo.Git({"commit", "-q", "-a", "--amend", "-m", "release"});
  const std::string new_hash(TrimSpace(repo.Git({"rev-parse", "HEAD"})));
  ASSERT_NE(new_hash, old_hash);

  auto records = MakeService().Refresh(ctx_);
  ASSERT_TRUE(records) << records.error().Message();
  EXPECT_EQ((*records)[0].Git.LastCommitHash, new_hash);
  EXPECT_EQ(StoredAt("api").Git.LastCommitHash, new_hash);
}

}  // namespace
}  // namespace orvane::app
