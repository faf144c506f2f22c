// The git client on repositories in the states people leave them in, and under the
// user's own global git configuration: each answer is compared with what plain git
// says about the same repository.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/strings.h"
#include "base/time.h"
#include "git/git.h"
#include "git/internal.h"
#include "git_repo.h"
#include "platform/process.h"
#include "temp_dir.h"

namespace orvane::git {

// The tests assert each optional (ASSERT_TRUE) before they read it; the check does not
// follow that through GoogleTest's macros.
// NOLINTBEGIN(bugprone-unchecked-optional-access)
namespace {

using orvane::testing::GitIsolation;
using orvane::testing::GitRepo;
using orvane::testing::ScopedEnv;
using orvane::testing::TempDir;

// Plain git as the user runs it (their global configuration applies).
platform::RunResult usersGit(const std::string& dir, const std::vector<std::string>& args) {
  // None of the client's -c settings are added here, which makes this the control: a test first
  // shows that plain git is affected by a setting, then that the client is not. The callers read
  // only the output, so a run that fails shows as text missing from their assertions.
  platform::RunOptions options;
  options.argv = {"git"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.dir = dir;
  return platform::Run(options);
}

// rev-parse ends its answer with a newline, which has to go before the hash can be compared with
// Commit::Hash.
std::string plainHead(const std::string& dir) {
  return std::string(TrimSpace(usersGit(dir, {"rev-parse", "HEAD"}).output));
}

// Members are built in declaration order and destroyed in reverse, so the isolation is in place
// before the first repository is made and outlasts the temp folder.
class RepositoryStatesTest : public ::testing::Test {
 protected:
  GitIsolation isolation_;
  TempDir tmp_;
  Client client_;
  Context ctx_ = Context::Background();
  // Has to stay below tmp_, because the initialiser reads tmp_.path(). The ceiling ends git's
  // upward search at the temp folder, so a repository that happens to lie above it is not found.
  ScopedEnv ceiling_{"GIT_CEILING_DIRECTORIES", tmp_.path()};
};

// --- The upstream ----------------------------------------------------------------------

TEST_F(RepositoryStatesTest, AnUpstreamThatIsGoneLeavesTheBranchNameAlone) {
  // A fresh clone of an empty remote: HEAD on an unborn branch whose upstream does not
  // exist yet.
  GitRepo empty = GitRepo::Init(tmp_.Path("empty-remote"));
  GitRepo fresh = GitRepo::Clone(empty.path(), tmp_.Path("fresh-clone"));
  // A branch whose upstream was deleted.
  GitRepo origin = GitRepo::Init(tmp_.Path("origin"));
  origin.CommitFile("a.txt", "a\n", "shared");
  // The branch must exist in origin before the clone, or there would be no origin/topic to track.
  origin.Git({"branch", "topic"});
  GitRepo work = GitRepo::Clone(origin.path(), tmp_.Path("work"));
  work.Git({"checkout", "-q", "-b", "topic", "--track", "origin/topic"});
  // This deletes the branch in origin only. The clone keeps origin/topic until the pruning fetch
  // drops it, while its own topic still names that upstream in its configuration; that mismatch is
  // the state git calls gone.
  origin.Git({"branch", "-D", "topic"});
  work.Git({"fetch", "-q", "--prune"});

  struct Case {
    std::string dir;
    std::string branch;
    // False for the unborn branch: its branch.oid is "(initial)", so head_oid stays empty and
    // Inspect returns before it would run git log.
    bool has_commit;
  } cases[] = {
      {fresh.path(), std::string(TrimSpace(fresh.Git({"symbolic-ref", "--short", "HEAD"}))), false},
      {work.path(), "topic", true},
  };
  for (const Case& c : cases) {
    // The control: git's one-line header says "[gone]" behind the upstream's name.
    ASSERT_NE(usersGit(c.dir, {"status", "--porcelain=v1", "-b"}).output.find("[gone]"), std::string::npos)
        << c.dir;
    auto got = client_.Inspect(ctx_, c.dir);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    // Without a reachable upstream the status has no branch.ab header, so parseStatusV2 leaves
    // both counts at 0. The name comes from branch.head, which carries no upstream suffix that
    // would have to be cut off.
    EXPECT_EQ(got->status, (RepoStatus{true, c.branch, false, 0, 0})) << c.dir;
    EXPECT_EQ(got->commit.has_value(), c.has_commit) << c.dir;
    auto branches = client_.Branches(ctx_, c.dir);
    ASSERT_TRUE(branches.has_value()) << branches.error().Message();
    EXPECT_EQ(branches->current, c.branch) << c.dir;
  }
}

// One local commit against two fetched ones gives the header "branch.ab +1 -2", which
// parseStatusV2 reads as Ahead 1 and Behind 2. The two numbers differ so that swapped fields would
// fail the test.
TEST_F(RepositoryStatesTest, AheadAndBehindComeFromTheStatusRun) {
  GitRepo origin = GitRepo::Init(tmp_.Path("origin"));
  origin.CommitFile("a.txt", "a\n", "shared");
  GitRepo work = GitRepo::Clone(origin.path(), tmp_.Path("work"));
  work.CommitFile("mine.txt", "m\n", "mine");
  origin.CommitFile("b.txt", "b\n", "theirs 1");
  origin.CommitFile("c.txt", "c\n", "theirs 2");
  // Git counts against the clone's own origin/main. Without this fetch the two new commits would
  // be unknown there and Behind would be 0.
  work.Git({"fetch", "-q"});

  auto got = client_.Inspect(ctx_, work.path());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->status, (RepoStatus{true, "main", false, 1, 2}));
  EXPECT_EQ(got->commit->Hash, plainHead(work.path()));
  EXPECT_EQ(got->commit->Subject, "mine");
}

// --- The user's global configuration ----------------------------------------------------

TEST_F(RepositoryStatesTest, TheUsersColourSettingsNeverReachTheOutput) {
  GitRepo repo = GitRepo::Init(tmp_.Path("colourful"));
  repo.CommitFile("a.txt", "one\n", "first");
  repo.Git({"branch", "feature"});
  // A changed tracked file and an untracked one give both status and diff something to colour.
  repo.Write("a.txt", "two\n");
  repo.Write("new.txt", "x");
  const std::string global = tmp_.WriteFile(
      "gitconfig", "[color]\n\tui = always\n\tstatus = always\n\tdiff = always\n\tbranch = always\n");
  // Set only after the fixture is built, so the setup commands run without these settings. The
  // value "always" matters: git then colours even when its output is a pipe and not a terminal.
  ScopedEnv user_config("GIT_CONFIG_GLOBAL", global);
  // The control: plain git colours what it prints.
  ASSERT_NE(usersGit(repo.path(), {"status", "--short"}).output.find('\x1b'), std::string::npos);
  // The byte 0x1b opens a terminal colour sequence. Status and diff have separate colour settings,
  // so each gets its own control.
  ASSERT_NE(usersGit(repo.path(), {"diff", "--stat"}).output.find('\x1b'), std::string::npos);

  auto inspected = client_.Inspect(ctx_, repo.path());
  ASSERT_TRUE(inspected.has_value()) << inspected.error().Message();
  // A colour sequence in front of a header would fail the "# " test in parseStatusV2 and count as
  // an entry, which would lose the branch name.
  EXPECT_EQ(inspected->status, (RepoStatus{true, "main", true, 0, 0}));
  auto files = client_.ChangedFiles(ctx_, repo.path());
  ASSERT_TRUE(files.has_value()) << files.error().Message();
  EXPECT_EQ(*files, (std::vector<ChangedFile>{{"M", "a.txt"}, {"??", "new.txt"}}));
  auto diff = client_.DiffSummary(ctx_, repo.path());
  ASSERT_TRUE(diff.has_value()) << diff.error().Message();
  EXPECT_EQ(diff->find('\x1b'), std::string::npos) << *diff;
  // Replacing one line counts as one insertion and one deletion, hence 2 and "+-". Git indents its
  // stat lines by a blank, and the expected text starts without it. The untracked new.txt is no
  // part of a git diff.
  EXPECT_TRUE(HasPrefix(*diff, "a.txt | 2 +-")) << *diff;
  auto branches = client_.Branches(ctx_, repo.path());
  ASSERT_TRUE(branches.has_value()) << branches.error().Message();
  EXPECT_EQ(branches->branches, (std::vector<std::string>{"feature", "main"}));
  EXPECT_EQ(branches->current, "main");
  auto log = client_.Log(ctx_, repo.path(), 5);
  ASSERT_TRUE(log.has_value()) << log.error().Message();
  // The limit of 5 is an upper bound: a history with one commit gives one entry and no error.
  ASSERT_EQ(log->size(), 1u);
  EXPECT_EQ((*log)[0].Subject, "first");
}

TEST_F(RepositoryStatesTest, SubjectsComeInUtf8WhateverTheLogEncoding) {
  GitRepo repo = GitRepo::Init(tmp_.Path("latin"));
  repo.CommitFile("a.txt", "x\n", "Änderung für Straße");
  const std::string global = tmp_.WriteFile("gitconfig", "[i18n]\n\tlogOutputEncoding = ISO-8859-1\n");
  ScopedEnv user_config("GIT_CONFIG_GLOBAL", global);
  // Latin-1 has one byte for each of these letters: 0xc4, 0xfc and 0xdf. The literal is split
  // after \xdf because a hex escape takes in every hex digit that follows, and the "e" would
  // become part of it.
  ASSERT_EQ(usersGit(repo.path(), {"log", "-n", "1", "--format=%s"}).output,
            "\xc4nderung f\xfcr Stra\xdf"
            "e\n")
      << "the control: plain git gives Latin-1";

  auto got = client_.Inspect(ctx_, repo.path());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  // The status output holds no subject, so this text can only have come through git log, the
  // command the encoding setting acts on.
  EXPECT_EQ(got->commit->Subject, "Änderung für Straße");
  auto log = client_.Log(ctx_, repo.path(), 5);
  ASSERT_TRUE(log.has_value()) << log.error().Message();
  EXPECT_EQ((*log)[0].Subject, "Änderung für Straße");
}

// --- Subjects ---------------------------------------------------------------------------

TEST_F(RepositoryStatesTest, AnySubjectByteShowsInTheLog) {
  GitRepo repo = GitRepo::Init(tmp_.Path("odd"));
  repo.CommitFile("a.txt", "1\n", "plain");
  repo.Write("a.txt", "2\n");
  // 0x1f is the ASCII unit separator, so a parser that split its fields there would cut this
  // subject in three. The log format puts NUL between fields instead, a byte that a commit message
  // cannot contain.
  const std::string subject = std::string("unit\x1fseparator\x1f") + "inside";
  repo.Git({"commit", "-q", "-a", "-m", subject});
  repo.Write("a.txt", "3\n");
  repo.Git({"commit", "-q", "-a", "-m", "carriage\rreturn"});

  // A limit of 0 gives the whole history here, all three commits, newest first.
  auto log = client_.Log(ctx_, repo.path(), 0);
  ASSERT_TRUE(log.has_value()) << log.error().Message();
  std::vector<std::string> subjects;
  for (const Commit& c : *log) subjects.push_back(c.Subject);
  EXPECT_EQ(subjects, (std::vector<std::string>{"carriage\rreturn",
                                                "unit\x1fseparator\x1f"
                                                "inside",
                                                "plain"}));
  // Inspect reports only the commit at HEAD, so the newest commit is dropped to bring the subject
  // with the separators to the tip.
  repo.Git({"reset", "-q", "--hard", "HEAD~1"});
  auto got = client_.Inspect(ctx_, repo.path());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  ASSERT_TRUE(got->commit.has_value());
  EXPECT_EQ(got->commit->Subject,
            "unit\x1fseparator\x1f"
            "inside");
}

// --- HEAD on no branch ------------------------------------------------------------------

TEST_F(RepositoryStatesTest, OnlyRealBranchesAreListedAndHeadsStateIsSaidApart) {
  GitRepo repo = GitRepo::Init(tmp_.Path("states"));
  repo.CommitFile("a.txt", "base\n", "base");
  repo.Git({"branch", "topic"});
  // main and topic now change the same line of a.txt from a common base, which is what makes the
  // rebase below conflict.
  repo.CommitFile("a.txt", "main\n", "on main");
  repo.Git({"checkout", "-q", "topic"});
  repo.CommitFile("a.txt", "topic\n", "on topic");
  // Enough commits for a bisect to stop half-way.
  repo.CommitFile("b.txt", "1\n", "topic 2");
  repo.CommitFile("b.txt", "2\n", "topic 3");
  repo.Git({"checkout", "-q", "main"});
  const std::string main_head = plainHead(repo.path());

  struct Case {
    std::string name;
    std::vector<std::string> setup;  // one git command, run before
    // Empty when HEAD is on no branch; Branches then puts git's wording in parentheses into state
    // and not into current.
    std::string current;
    std::string state_prefix;  // "" when a branch is checked out
  } cases[] = {
      {"on a branch", {"checkout", "-q", "main"}, "main", ""},
      {"detached", {"checkout", "-q", "--detach", "HEAD"}, "", "(HEAD detached at "},
      {"rebasing", {"rebase", "-q", "main", "topic"}, "", "(no branch, rebasing topic)"},
      {"bisecting", {"bisect", "start", "topic", "main~1"}, "", "(no branch, bisect started on "},
  };
  // The cases share one repository, so each ends by leaving a rebase or bisect and going back to
  // main. TryGit is used because the rebase stops with a failure and a cleanup command may not
  // apply to the case.
  for (const Case& c : cases) {
    // Conflicting changes on both branches stop the rebase half-way.
    (void)repo.TryGit(c.setup);
    auto got = client_.Branches(ctx_, repo.path());
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().Message();
    // git branch prints the "(HEAD detached at ...)" or "(no branch, ...)" line among the
    // branches, and it must not end up in this list.
    EXPECT_EQ(got->branches, (std::vector<std::string>{"main", "topic"})) << c.name;
    EXPECT_EQ(got->current, c.current) << c.name;
    EXPECT_TRUE(HasPrefix(got->state, c.state_prefix)) << c.name << ": " << got->state;
    // Every string has the empty prefix, so the check above proves nothing for a checked-out
    // branch and the state is compared whole.
    if (c.state_prefix.empty()) EXPECT_EQ(got->state, "") << c.name;
    auto inspected = client_.Inspect(ctx_, repo.path());
    ASSERT_TRUE(inspected.has_value()) << inspected.error().Message();
    // The status knows only that HEAD is detached, so a rebase and a bisect look the same here;
    // the reason is found in Branches alone.
    EXPECT_EQ(inspected->status.Branch, c.current.empty() ? "(detached)" : c.current) << c.name;
    (void)repo.TryGit({"rebase", "--abort"});
    (void)repo.TryGit({"bisect", "reset", "-q"});
    (void)repo.TryGit({"checkout", "-q", "main"});
  }
  // A cleanup that failed would leave HEAD on another commit, and later cases would have started
  // from the wrong place.
  EXPECT_EQ(plainHead(repo.path()), main_head);
}

TEST_F(RepositoryStatesTest, AnUnbornBranchIsCurrentWithoutBeingListed) {
  GitRepo repo = GitRepo::Init(tmp_.Path("unborn"));
  auto got = client_.Branches(ctx_, repo.path());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  // Before the first commit there is no branch ref to list, yet HEAD already names main, so the
  // list and the current name disagree on purpose.
  EXPECT_EQ(got->branches, std::vector<std::string>{});
  EXPECT_EQ(got->current, "main");
  EXPECT_EQ(got->state, "");
}

// --- The commit an earlier inspection found ---------------------------------------------

TEST_F(RepositoryStatesTest, AKnownCommitStandsInForGitLogWhileHeadPointsAtIt) {
  GitRepo repo = GitRepo::Init(tmp_.Path("known"));
  const std::string first = repo.CommitFile("a.txt", "1\n", "first");
  // A stand-in that git log would never give: only a reused commit carries it.
  const Commit known{first, "as stored", Time::FromUnix(1704157445, 0, 3600)};

  // The hash in known equals the one the status reports, so Inspect copies the whole commit and
  // runs no git log.
  auto same = client_.Inspect(ctx_, repo.path(), known);
  ASSERT_TRUE(same.has_value()) << same.error().Message();
  ASSERT_TRUE(same->commit.has_value());
  EXPECT_EQ(same->commit->Subject, "as stored");
  // 1704157445 is 01:04:05 UTC on 2 January 2024, and the offset of 3600 seconds shows it as
  // 02:04:05+01:00.
  EXPECT_EQ(FormatRFC3339(same->commit->Committed), "2024-01-02T02:04:05+01:00");

  // HEAD now has another hash, so known no longer matches and Inspect has to ask git log.
  const std::string second = repo.CommitFile("a.txt", "2\n", "second");
  auto moved = client_.Inspect(ctx_, repo.path(), known);
  ASSERT_TRUE(moved.has_value()) << moved.error().Message();
  EXPECT_EQ(moved->commit->Hash, second);
  EXPECT_EQ(moved->commit->Subject, "second");
  EXPECT_EQ(FormatRFC3339(moved->commit->Committed), orvane::testing::FixtureCommitDate(1));

  GitRepo unborn = GitRepo::Init(tmp_.Path("unborn"));
  // Inspect tests for an empty head_oid before it looks at known, so a commit remembered from
  // elsewhere cannot appear in a repository that has none.
  auto none = client_.Inspect(ctx_, unborn.path(), known);
  ASSERT_TRUE(none.has_value()) << none.error().Message();
  EXPECT_FALSE(none->commit.has_value());
}

}  // namespace
// NOLINTEND(bugprone-unchecked-optional-access)
}  // namespace orvane::git
