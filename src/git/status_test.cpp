// The runner and Inspect against real git on fixture repositories, and
// against fake git programs where real git cannot show a behaviour (slow, missing).
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/time.h"
#include "fake_program.h"
#include "git/git.h"
#include "git/internal.h"
#include "git_repo.h"
#include "temp_dir.h"

namespace orvane::git {

// The tests assert each optional (ASSERT_TRUE) before they read it; the check does not
// follow that through GoogleTest's macros.
// NOLINTBEGIN(bugprone-unchecked-optional-access)
namespace {

using namespace std::chrono_literals;
using orvane::testing::FakeProgram;
using orvane::testing::FixtureCommitDate;
using orvane::testing::GitIsolation;
using orvane::testing::GitRepo;
using orvane::testing::ScopedEnv;
using orvane::testing::TempDir;

// Inspect against real git, with each repository in the test's own temp folder. No ceiling is set
// for the whole fixture; the one test that needs a directory outside any repository sets it
// itself.
class InspectTest : public ::testing::Test {
 protected:
  GitIsolation isolation_;
  TempDir tmp_;
  Client client_;
  Context ctx_ = Context::Background();
};

TEST_F(InspectTest, CleanRepository) {
  GitRepo repo = GitRepo::Init(tmp_.Path("clean"));
  repo.CommitFile("README.md", "# clean\n", "first commit");
  // The second commit, so that the test can tell the newest commit from the first one.
  const std::string hash = repo.CommitFile("a.txt", "a\n", "add a");

  auto got = client_.Inspect(ctx_, repo.path());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->status, (RepoStatus{true, "main", false, 0, 0}));
  ASSERT_TRUE(got->commit.has_value());
  EXPECT_EQ(got->commit->Hash, hash);
  // A SHA-1 object name is 40 hex digits, so this also shows that the hash is not abbreviated.
  EXPECT_EQ(got->commit->Hash.size(), 40u);
  EXPECT_EQ(got->commit->Subject, "add a");
  EXPECT_EQ(FormatRFC3339(got->commit->Committed), FixtureCommitDate(1));
  // The date is compared with the helper and with a fixed text, so a mistake in the helper cannot
  // hide one in the parser. The log format's %cI keeps the committer's own offset: 7200 seconds
  // show as +02:00 and are not converted to UTC.
  EXPECT_EQ(FormatRFC3339(got->commit->Committed), "2024-01-02T03:05:05+02:00");
  EXPECT_EQ(got->commit->Committed.offset_seconds, 7200);
}

TEST_F(InspectTest, UntrackedFileMakesItDirty) {
  GitRepo repo = GitRepo::Init(tmp_.Path("dirty"));
  repo.CommitFile("README.md", "# dirty\n", "first");
  repo.Write("untracked.txt", "new\n");
  auto got = client_.Inspect(ctx_, repo.path());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  // The untracked file is an entry without the "# " of a header, and the first such entry sets
  // Dirty. The counts stay 0 because the repository has no upstream.
  EXPECT_EQ(got->status, (RepoStatus{true, "main", true, 0, 0}));
  EXPECT_TRUE(got->commit.has_value());
}

TEST_F(InspectTest, RepositoryWithoutCommitsHasNoNewestCommit) {
  GitRepo repo = GitRepo::Init(tmp_.Path("empty"));
  auto got = client_.Inspect(ctx_, repo.path());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  // branch.head names the branch even before the first commit. branch.oid is "(initial)" then, so
  // Inspect returns without running git log, which would fail on a branch without commits.
  EXPECT_EQ(got->status, (RepoStatus{true, "main", false, 0, 0}));
  EXPECT_FALSE(got->commit.has_value());
}

TEST_F(InspectTest, DetachedHead) {
  GitRepo repo = GitRepo::Init(tmp_.Path("detached"));
  const std::string first = repo.CommitFile("a.txt", "1\n", "one");
  repo.CommitFile("a.txt", "2\n", "two");
  // The older commit is checked out, so HEAD differs from the tip of main. The hash below
  // therefore shows that Inspect follows HEAD and not the branch.
  repo.Git({"checkout", "-q", "--detach", first});
  auto got = client_.Inspect(ctx_, repo.path());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->status, (RepoStatus{true, "(detached)", false, 0, 0}));
  ASSERT_TRUE(got->commit.has_value());
  EXPECT_EQ(got->commit->Hash, first);
  EXPECT_EQ(got->commit->Subject, "one");
}

TEST_F(InspectTest, CloneAheadAndBehindItsUpstream) {
  GitRepo origin = GitRepo::Init(tmp_.Path("origin"));
  origin.CommitFile("a.txt", "base\n", "base");
  GitRepo clone = GitRepo::Clone(origin.path(), tmp_.Path("clone"));
  clone.CommitFile("b.txt", "1\n", "local one");
  clone.CommitFile("b.txt", "2\n", "local two");
  origin.CommitFile("c.txt", "upstream\n", "upstream");
  // Behind is counted against the clone's copy of the upstream branch, which learns of the new
  // commit only through this fetch. Two local commits against one upstream then give "+2 -1".
  clone.Git({"fetch", "-q"});

  auto got = client_.Inspect(ctx_, clone.path());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->status, (RepoStatus{true, "main", false, 2, 1}));
  EXPECT_EQ(got->commit->Subject, "local two");
}

// The blanks would split the path if it ever went through a shell unquoted.
TEST_F(InspectTest, PathWithBlanksIsOneArgument) {
  GitRepo repo = GitRepo::Init(tmp_.Path("my projects/with blanks"));
  repo.CommitFile("a.txt", "x\n", "spaced");
  auto got = client_.Inspect(ctx_, repo.path());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_TRUE(got->status.IsRepo);
  EXPECT_EQ(got->commit->Subject, "spaced");
}

TEST_F(InspectTest, SubdirectoryOfARepositoryReportsTheRepository) {
  GitRepo repo = GitRepo::Init(tmp_.Path("outer"));
  repo.CommitFile("sub/a.txt", "x\n", "nested");
  // Git looks upward from its working directory, so a folder inside the work tree answers for the
  // repository around it.
  auto got = client_.Inspect(ctx_, repo.path() + "/sub");
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->status.IsRepo);
}

TEST_F(InspectTest, PlainDirectoryIsNoRepositoryAndNoError) {
  const std::string dir = tmp_.MakeDir("plain");
  // GIT_CEILING_DIRECTORIES keeps git from finding a repository above the temp folder.
  ScopedEnv ceiling("GIT_CEILING_DIRECTORIES", tmp_.path());
  auto got = client_.Inspect(ctx_, dir);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  // Inspect gets no result from runInRepository here and returns an empty Inspection, whose IsRepo
  // is false. Callers tell "no repository" from a failure by that field, since no error is set.
  EXPECT_EQ(got->status, RepoStatus{});
  EXPECT_FALSE(got->commit.has_value());
}

TEST_F(InspectTest, RepositoryOfAnotherOwnerIsTrustedForTheOneCommand) {
  GitRepo repo = GitRepo::Init(tmp_.Path("foreign"));
  repo.CommitFile("a.txt", "x\n", "theirs");
  // Only root may hand files to another user, so the test is skipped for everyone else.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the repository away";
  // Git refuses a repository owned by someone else unless safe.directory names it.
  ASSERT_EQ(chown(repo.path().c_str(), 12345, 12345), 0);
  // Git looks at the owner of the work tree and of the .git folder, so both change hands.
  ASSERT_EQ(chown((repo.path() + "/.git").c_str(), 12345, 12345), 0);
  // When git runs as root it also accepts repositories of the user named in SUDO_UID. Without the
  // variable, the control below does not depend on how the tests were started.
  ScopedEnv no_sudo("SUDO_UID", std::nullopt);
  auto plain = repo.TryGit({"status"});
  EXPECT_FALSE(plain.has_value()) << "git accepted a foreign repository without safe.directory";
  // The client passes safe.directory with -c for this directory. That reaches a single git process
  // and leaves the user's configuration as it was.
  auto got = client_.Inspect(ctx_, repo.path());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_TRUE(got->status.IsRepo);
  EXPECT_EQ(got->commit->Subject, "theirs");
}

// --- Safe on repositories the user did not write -------------------------------------

TEST_F(InspectTest, RunsNoFsmonitorCommandFromTheRepositorysConfig) {
  GitRepo repo = GitRepo::Init(tmp_.Path("hostile"));
  repo.CommitFile("a.txt", "x\n", "bait");
  const std::string marker = tmp_.Path("fsmonitor-ran");
  // Git runs the value of core.fsmonitor as a shell command. It creates the marker and then fails,
  // so git gets no answer from it and checks the files itself. The inner quotes keep a marker path
  // with blanks in one piece.
  repo.Git({"config", "core.fsmonitor", "touch '" + marker + "'; false"});

  // The control: plain git does run the configured command.
  repo.TryGit({"status"});
  ASSERT_TRUE(std::filesystem::exists(marker)) << "the fixture's fsmonitor hook never ran";
  // The control left the marker behind; unless it is removed, the last check could not tell who
  // created it.
  std::filesystem::remove(marker);

  auto got = client_.Inspect(ctx_, repo.path());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_TRUE(got->status.IsRepo);
  // A -c setting on the command line wins over the repository's own config, so
  // core.fsmonitor=false replaces the command.
  EXPECT_FALSE(std::filesystem::exists(marker)) << "Inspect ran the repository's fsmonitor command";
}

TEST_F(InspectTest, BackgroundStatusDoesNotRewriteTheIndex) {
  GitRepo repo = GitRepo::Init(tmp_.Path("locks"));
  repo.CommitFile("a.txt", "x\n", "one");
  const std::string index = repo.path() + "/.git/index";
  // A changed stat of a tracked file makes a status refresh the index and, when it may
  // take the lock, write it back.
  auto touch = [&] {
    // The pause keeps the new timestamp apart from the earlier one. The same content is written
    // again, so only the file's stat data changes and the repository must still count as clean.
    std::this_thread::sleep_for(20ms);
    repo.Write("a.txt", "x\n");
  };
  // Nanoseconds are included because both writes of the index can fall within the same second.
  auto mtime = [&] {
    struct stat st {};
    stat(index.c_str(), &st);
    return std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  };

  touch();
  auto before = mtime();
  repo.TryGit({"status"});
  ASSERT_NE(mtime(), before) << "the control: plain git status did not write the index";

  // The control has just refreshed the index, so the file is touched again; otherwise Inspect
  // would have nothing to write back and the test would pass for the wrong reason.
  touch();
  before = mtime();
  auto got = client_.Inspect(ctx_, repo.path());
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->status.Dirty);
  // --no-optional-locks lets git compare the files but keeps it from taking the index lock merely
  // to store the refreshed stat data.
  EXPECT_EQ(mtime(), before) << "Inspect took the index lock and wrote the index";
}

// --- The runner's arguments, limit and start failures -------------------------------

// A fake git that records its arguments and working directory, then answers like git.
FakeProgram RecordingGit(std::string_view then) {
  // $0 is the path of the fake itself, so .pwd lands beside it, in git.dir(). Each call appends
  // one line before the given script answers, and pwd -P prints the path with symbolic links
  // resolved.
  return FakeProgram::Recording("git",
                                std::string("pwd -P >> \"$(dirname \"$0\")/.pwd\"\n") + std::string(then));
}

TEST(Runner, CommandArgsPutTheSafetySettingsBeforeTheCommand) {
  // Git accepts -c and --no-optional-locks only ahead of the command's name; after "status" they
  // would be read as options of status.
  EXPECT_EQ(internal::commandArgs("/p/my dir", {"status", "--porcelain=v2", "--branch", "-z"}),
            (std::vector<std::string>{"git", "-c", "safe.directory=/p/my dir", "-c", "core.fsmonitor=false",
                                      "-c", "color.ui=never", "--no-optional-locks", "status",
                                      "--porcelain=v2", "--branch", "-z"}));
}

// What git status --porcelain=v2 --branch -z says of a clean main at commit "h".
constexpr std::string_view kStatusMainAtH = "printf '# branch.oid h\\000# branch.head main\\000'";

TEST(Runner, PassesTheDirectoryAsOneArgumentAndAsWorkingDirectory) {
  TempDir tmp;
  const std::string dir = tmp.MakeDir("a dir with  blanks");
  // Seven arguments come before the command (three -c pairs and --no-optional-locks), so $8 is
  // "status" or "log". A printf octal escape takes at most three digits: "\0002024" is a NUL
  // followed by 2024.
  FakeProgram git = RecordingGit("case \"$8\" in status) " + std::string(kStatusMainAtH) +
                                 ";; log) printf 'h\\000s\\0002024-01-02T03:04:05Z';; esac");
  ScopedEnv path("PATH", git.PathWithFake());

  auto got = Client{}.Inspect(Context::Background(), dir);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->status, (RepoStatus{true, "main", false, 0, 0}));
  ASSERT_TRUE(got->commit.has_value());
  EXPECT_EQ(got->commit->Subject, "s");

  const auto calls = git.Calls();
  // One run for the status and one for the log. The recorded lists start after the program name,
  // so "git" is not in them.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"-c", "safe.directory=" + dir, "-c", "core.fsmonitor=false",
                                                "-c", "color.ui=never", "--no-optional-locks", "status",
                                                "--porcelain=v2", "--branch", "-z"}));
  // The log names the very commit the status saw.
  EXPECT_EQ(calls[1],
            (std::vector<std::string>{"-c", "safe.directory=" + dir, "-c", "core.fsmonitor=false", "-c",
                                      "color.ui=never", "--no-optional-locks", "log", "-n", "1", "--no-color",
                                      "-z", "--pretty=format:%H%x00%s%x00%cI", "h", "--"}));
  // The temp folder may be reached through a symbolic link, so the expected path is resolved as
  // pwd -P does. The line read is the first one, written by the status run.
  char real[PATH_MAX];
  ASSERT_NE(realpath(dir.c_str(), real), nullptr);
  std::ifstream pwd(git.dir() + "/.pwd");
  std::string line;
  ASSERT_TRUE(std::getline(pwd, line));
  EXPECT_EQ(line, real);
}

TEST(Runner, MissingGitIsAStartErrorOfGitStatus) {
  TempDir tmp;
  ScopedEnv path("PATH", tmp.path());  // a PATH without git
  auto got = Client{}.Inspect(Context::Background(), tmp.path());
  ASSERT_FALSE(got.has_value());
  // The program never ran, so there is no output to add after the reason. The StartError kind is
  // what sets this apart from a git that ran and refused.
  EXPECT_EQ(got.error().Message(), "git status: exec: \"git\": executable file not found in $PATH");
  EXPECT_TRUE(got.error().Is(ErrorKind::StartError));
}

TEST(Runner, SlowStatusIsKilledAtTheLimit) {
  TempDir tmp;
  // exec puts sleep in the shell's place, so the kill hits the process that waits and no child is
  // left holding the output pipe open.
  FakeProgram git("git", "echo still thinking; exec sleep 30");
  ScopedEnv path("PATH", git.PathWithFake());
  const auto start = std::chrono::steady_clock::now();
  auto got = Client{200ms}.Inspect(Context::Background(), tmp.path());
  // The bound lies far above the 200 ms limit and far below the 30 seconds of the sleep, so a slow
  // machine passes and a run that is not killed fails.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
  ASSERT_FALSE(got.has_value());
  // What git printed before the kill is kept and ends up in the message.
  EXPECT_EQ(got.error().Message(), "git status: signal: killed: still thinking");
  EXPECT_TRUE(got.error().Is(ErrorKind::ExitError));
}

TEST(Runner, ZeroTimeoutMeansFiveSeconds) {
  TempDir tmp;
  // The answer takes 0.3 seconds, so a limit of zero or below taken literally would kill the run.
  // The fake gives the same text to the log run too, which is why only the branch is checked.
  FakeProgram git("git", "sleep 0.3; " + std::string(kStatusMainAtH));
  ScopedEnv path("PATH", git.PathWithFake());
  for (Duration limit : {Duration::zero(), Duration(-1s)}) {
    auto got = Client{limit}.Inspect(Context::Background(), tmp.path());
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(got->status.Branch, "main");
  }
}

TEST(Runner, CallersContextEndsTheRunToo) {
  TempDir tmp;
  FakeProgram git("git", "exec sleep 30");
  ScopedEnv path("PATH", git.PathWithFake());
  const auto start = std::chrono::steady_clock::now();
  // The deadline comes from the caller's context here and not from the client's own limit; the run
  // is killed and reported in the same way.
  auto got = Client{}.Inspect(Context::Background().WithTimeout(150ms), tmp.path());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
  ASSERT_FALSE(got.has_value());
  // The fake printed nothing, so the message ends after the reason, without the ": " and output of
  // the test with the client's limit.
  EXPECT_EQ(got.error().Message(), "git status: signal: killed");
}

TEST(Runner, SlowLogLeavesTheProjectWithoutNewestCommit) {
  TempDir tmp;
  FakeProgram git("git",
                  "case \"$8\" in status) " + std::string(kStatusMainAtH) + ";; log) exec sleep 30;; esac");
  ScopedEnv path("PATH", git.PathWithFake());
  auto got = Client{200ms}.Inspect(Context::Background(), tmp.path());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->status.Branch, "main");
  // A killed log is an ExitError, which Inspect takes as "no newest commit". The status it has
  // already parsed is returned instead of being lost to an error.
  EXPECT_FALSE(got->commit.has_value());
}

TEST(Runner, UnparsableCommitLineLeavesNoNewestCommit) {
  TempDir tmp;
  FakeProgram git("git", "case \"$8\" in status) " + std::string(kStatusMainAtH) +
                             ";; log) echo 'not a commit line';; esac");
  ScopedEnv path("PATH", git.PathWithFake());
  auto got = Client{}.Inspect(Context::Background(), tmp.path());
  ASSERT_TRUE(got.has_value());
  // The log run succeeds, but its text has no NUL-separated fields and gives no single commit.
  // Inspect then leaves the commit empty and reports no error.
  EXPECT_FALSE(got->commit.has_value());
}

TEST(Runner, LogThatCannotStartIsAGitLogError) {
  TempDir tmp;
  // The fake answers the status and then removes itself, so the log finds no git.
  FakeProgram git("git", std::string(kStatusMainAtH) + "; /bin/rm -f \"$0\"");
  ScopedEnv path("PATH", git.dir());
  auto got = Client{}.Inspect(Context::Background(), tmp.path());
  ASSERT_FALSE(got.has_value());
  // A failed start is no ExitError, so Inspect does not take it for a missing commit and passes it
  // on under the name "git log".
  EXPECT_EQ(got.error().Message(), "git log: exec: \"git\": executable file not found in $PATH");
}

TEST(Runner, FailedStatusWithOtherOutputIsAnError) {
  TempDir tmp;
  // Git ends with 128 on fatal errors of many kinds, a missing repository among them. The exit
  // status alone cannot tell them apart, so the words decide.
  FakeProgram git("git", "echo 'fatal: something else broke' >&2; exit 128");
  ScopedEnv path("PATH", git.PathWithFake());
  auto got = Client{}.Inspect(Context::Background(), tmp.path());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "git status: exit status 128: fatal: something else broke");
}

// The NUL-separated status has no line to be too long: an entry of any length is a
// change.
TEST(Runner, StatusEntryOfAnyLengthIsAChange) {
  TempDir tmp;
  // The entry is "? " and 70000 letters, more than the 64 KiB that LineReader allows for a line;
  // Inspect reads the status through parseStatusV2, which has no such limit. The entry has no
  // closing NUL and must still count. "(initial)" keeps Inspect from running git log.
  FakeProgram git(
      "git",
      "printf '# branch.oid (initial)\\000# branch.head main\\000? '; head -c 70000 /dev/zero | tr '\\0' x");
  ScopedEnv path("PATH", git.PathWithFake());
  auto got = Client{}.Inspect(Context::Background(), tmp.path());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->status, (RepoStatus{true, "main", true, 0, 0}));
  EXPECT_FALSE(got->commit.has_value());
}

TEST(CommandError, WordsTheFailureWithOrWithoutOutput) {
  const Error exit("exit status 1", ErrorKind::ExitError);
  // Blank space around the output is trimmed, so the message stays on one line however git pads
  // its text.
  const Error with = internal::commandError("git status", "\n  fatal: bad things  \n\n", exit);
  EXPECT_EQ(with.Message(), "git status: exit status 1: fatal: bad things");
  EXPECT_TRUE(with.Is(ErrorKind::ExitError));
  // The original error stays reachable as the cause, and its kind carries over, so callers can
  // test the kind without reading the message.
  ASSERT_NE(with.Cause(), nullptr);
  EXPECT_EQ(with.Cause()->Message(), "exit status 1");

  // Output of nothing but blank space counts as none; otherwise the message would end in an empty
  // ": ".
  EXPECT_EQ(internal::commandError("git status", " \n\t ", exit).Message(), "git status: exit status 1");
  EXPECT_EQ(internal::commandError("git diff summary", "", exit).Message(),
            "git diff summary: exit status 1");
}

TEST(IsNotRepoOutput, NeedsAFailureAndGitsWords) {
  const Status failed = Fail("exit status 128", ErrorKind::ExitError);
  EXPECT_TRUE(internal::isNotRepoOutput(
      "fatal: not a git repository (or any of the parent directories): .git", failed));
  // The words alone are not enough: a command that succeeded ran in a repository, whatever it
  // printed.
  EXPECT_FALSE(internal::isNotRepoOutput("fatal: not a git repository", Ok()));
  EXPECT_FALSE(internal::isNotRepoOutput("fatal: something else", failed));
  // A failure without output must stay an error, or a broken git would look like a plain folder.
  EXPECT_FALSE(internal::isNotRepoOutput("", failed));
}

}  // namespace
// NOLINTEND(bugprone-unchecked-optional-access)
}  // namespace orvane::git
