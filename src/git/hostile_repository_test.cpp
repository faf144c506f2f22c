// The git client on repositories and folders the user did not make: configuration that
// names commands, signed commits, other accounts, symbolic links and another language.
// Real git on real repositories throughout; a fake program only stands in for gpg.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "base/strings.h"
#include "fake_program.h"
#include "git/git.h"
#include "git/internal.h"
#include "git_repo.h"
#include "platform/process.h"
#include "temp_dir.h"

namespace orvane::git {
namespace {

using namespace std::chrono_literals;
using orvane::testing::FakeProgram;
using orvane::testing::GitIsolation;
using orvane::testing::GitRepo;
using orvane::testing::ScopedEnv;
using orvane::testing::TempDir;
namespace stdfs = std::filesystem;

constexpr uid_t kOtherAccount = 12345;

// Gives a whole tree to another account, as a clone made by someone else would be.
void giveAway(const std::string& root) {
  ASSERT_EQ(lchown(root.c_str(), kOtherAccount, kOtherAccount), 0);
  for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
    ASSERT_EQ(lchown(entry.path().c_str(), kOtherAccount, kOtherAccount), 0) << entry.path();
  }
}

// Rewrites a tracked file with the same bytes a moment later: its stat data changes, so
// the next status runs the clean filter on it.
void touchSameContent(const GitRepo& repo, std::string_view rel, std::string_view content) {
  std::this_thread::sleep_for(20ms);
  repo.Write(rel, content);
}

// Moves a tracked file's modification time two seconds ahead: the index's stat data no
// longer matches, so the next reading diff refreshes (and writes) the index.
void staleStat(const GitRepo& repo, std::string_view rel) {
  const stdfs::path file = repo.path() + "/" + std::string(rel);
  stdfs::last_write_time(file, stdfs::last_write_time(file) + 2s);
}

// Plain git with the same safety setting for ownership, for controls.
platform::RunResult gitTrustingEveryOwner(const std::string& dir, const std::vector<std::string>& args) {
  platform::RunOptions options;
  options.argv = {"git", "-c", "safe.directory=*"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.dir = dir;
  return platform::Run(options);
}

// Turns the newest commit into a signed one (a PGP signature header that no key checks)
// and returns the new hash.
std::string signNewestCommit(GitRepo& repo, const TempDir& tmp) {
  std::string object = repo.Git({"cat-file", "commit", "HEAD"});
  const size_t committer_end = object.find('\n', object.find("\ncommitter ") + 1);
  object.insert(committer_end + 1,
                "gpgsig -----BEGIN PGP SIGNATURE-----\n"
                " \n"
                " iQEzBAABCAAdFiEEAAAAAAAAAAAAAAAAAAAAAAAAAAAFAmWT6kUACgkQAAAAAAAA\n"
                " AAA=\n"
                " =AAAA\n"
                " -----END PGP SIGNATURE-----\n");
  const std::string file = tmp.WriteFile("signed-commit", object);
  std::string hash(TrimSpace(repo.Git({"hash-object", "-t", "commit", "-w", file})));
  repo.Git({"update-ref", "refs/heads/main", hash});
  return hash;
}

// A gpg that leaves a marker and says what a real one says without the public key.
FakeProgram markingGpg(const std::string& marker) {
  return FakeProgram("gpg", "touch '" + marker +
                                "'\n"
                                "echo 'gpg: Signature made Tue Jan  2 03:05:05 2024 CET' >&2\n"
                                "echo \"gpg: Can't check signature: No public key\" >&2\n"
                                "exit 2\n");
}

class HostileRepositoryTest : public ::testing::Test {
 protected:
  GitIsolation isolation_;
  TempDir tmp_;
  Client client_;
  Context ctx_ = Context::Background();
};

// --- No command named in a repository's configuration runs ---------------------------

TEST_F(HostileRepositoryTest, FilterDriversOfAnotherAccountsRepositoryNeverRun) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the repository away";
  ScopedEnv no_sudo("SUDO_UID", std::nullopt);
  GitRepo repo = GitRepo::Init(tmp_.Path("theirs"));
  repo.CommitFile(".gitattributes", "*.txt filter=evil\n", "attributes");
  repo.CommitFile("a.txt", "main\n", "one");
  repo.Git({"checkout", "-q", "-b", "other"});
  repo.CommitFile("a.txt", "other\n", "two");
  repo.Git({"checkout", "-q", "main"});
  const std::string marker = tmp_.Path("filter-ran");
  for (const char* key : {"filter.evil.clean", "filter.evil.smudge"}) {
    repo.Git({"config", key, "touch '" + marker + "'; cat"});
  }
  repo.Git({"config", "filter.evil.required", "true"});

  // The control: plain git runs the clean filter for a tracked file whose stat changed.
  touchSameContent(repo, "a.txt", "main\n");
  ASSERT_TRUE(gitTrustingEveryOwner(repo.path(), {"status"}).ok());
  ASSERT_TRUE(stdfs::exists(marker)) << "the fixture's clean filter never ran";
  stdfs::remove(marker);

  touchSameContent(repo, "a.txt", "main\n");
  giveAway(repo.path());

  auto got = client_.Inspect(ctx_, repo.path());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->status, (RepoStatus{true, "main", false, 0, 0}));
  EXPECT_EQ(got->commit->Subject, "one");
  EXPECT_EQ(client_.ChangedFiles(ctx_, repo.path()).value(), std::vector<ChangedFile>{});
  EXPECT_EQ(client_.DiffSummary(ctx_, repo.path()).value(), "");
  // A checkout would run the smudge filter for the file it writes.
  ASSERT_TRUE(client_.CheckoutBranch(ctx_, repo.path(), "other").has_value());
  std::ifstream written(repo.path() + "/a.txt");
  std::string content((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "other\n");
  EXPECT_FALSE(stdfs::exists(marker)) << "a filter command from the repository's configuration ran";
}

TEST_F(HostileRepositoryTest, FilterDriversOfAnotherAccountsSubmoduleNeverRun) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the repository away";
  ScopedEnv no_sudo("SUDO_UID", std::nullopt);
  GitRepo lib = GitRepo::Init(tmp_.Path("lib"));
  lib.CommitFile(".gitattributes", "*.txt filter=subevil\n", "attributes");
  lib.CommitFile("b.txt", "lib\n", "lib");
  GitRepo app = GitRepo::Init(tmp_.Path("app"));
  app.CommitFile("a.txt", "app\n", "app");
  app.Git({"-c", "protocol.file.allow=always", "submodule", "--quiet", "add", lib.path(), "lib"});
  app.Commit("add lib");
  const std::string marker = tmp_.Path("submodule-filter-ran");
  GitRepo sub(app.path() + "/lib");
  sub.Git({"config", "filter.subevil.clean", "touch '" + marker + "'; cat"});

  touchSameContent(sub, "b.txt", "lib\n");
  ASSERT_TRUE(gitTrustingEveryOwner(app.path(), {"status"}).ok());
  ASSERT_TRUE(stdfs::exists(marker)) << "the fixture's submodule filter never ran";
  stdfs::remove(marker);

  touchSameContent(sub, "b.txt", "lib\n");
  giveAway(app.path());
  auto got = client_.Inspect(ctx_, app.path());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_TRUE(got->status.IsRepo);
  EXPECT_FALSE(stdfs::exists(marker)) << "the submodule's filter command ran";
}

// The submodule layouts a repository of another account may hold, each with a clean
// filter that leaves a marker: the new one (git directory under .git/modules, a
// "gitdir:" file in the working tree) and the old one (the submodule's own .git folder
// inside the working tree), the old one with a submodule of its own one level deeper.
TEST_F(HostileRepositoryTest, FilterDriversOfForeignSubmodulesNeverRunInEitherLayout) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the repository away";
  ScopedEnv no_sudo("SUDO_UID", std::nullopt);
  const std::string marker = tmp_.Path("submodule-filter-ran");
  auto evil = [&](GitRepo& repo, const std::string& name) {
    repo.Git({"config", "filter." + name + ".clean", "touch '" + marker + "'; cat"});
  };
  // A repository with a filtered file, committed.
  auto library = [&](const std::string& path, const std::string& filter) {
    GitRepo lib = GitRepo::Init(path);
    lib.CommitFile(".gitattributes", "*.txt filter=" + filter + "\n", "attributes");
    lib.CommitFile("b.txt", "lib\n", "lib");
    return lib;
  };
  // Records an embedded repository at rel as a submodule (old layout: no clone, its .git
  // folder stays where it is).
  auto embed = [](GitRepo& super, const std::string& rel, const std::string& url) {
    super.Write(".gitmodules", "[submodule \"" + rel + "\"]\n\tpath = " + rel + "\n\turl = " + url + "\n");
    super.Git({"add", ".gitmodules"});
    super.Git({"add", rel});
    super.Commit("embed " + rel);
  };

  struct Layout {
    std::string name;
    std::function<std::vector<GitRepo>(GitRepo&)> build;  // the filtered repositories
  } layouts[] = {
      {"new layout",
       [&](GitRepo& app) {
         GitRepo lib = library(tmp_.Path("lib-source"), "subevil");
         app.Git({"-c", "protocol.file.allow=always", "submodule", "--quiet", "add", lib.path(), "lib"});
         app.Commit("add lib");
         GitRepo sub(app.path() + "/lib");
         evil(sub, "subevil");
         return std::vector<GitRepo>{sub};
       }},
      {"old layout, two deep",
       [&](GitRepo& app) {
         GitRepo lib = library(app.path() + "/lib", "subevil");
         GitRepo inner = library(lib.path() + "/inner", "innerevil");
         embed(lib, "inner", "./inner");
         embed(app, "lib", "./lib");
         evil(lib, "subevil");
         evil(inner, "innerevil");
         return std::vector<GitRepo>{lib, inner};
       }},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    TempDir where;
    GitRepo app = GitRepo::Init(where.Path("app"));
    app.CommitFile("a.txt", "app\n", "app");
    std::vector<GitRepo> filtered = layout.build(app);

    // The control: plain git runs each submodule's clean filter for a touched file.
    for (GitRepo& sub : filtered) touchSameContent(sub, "b.txt", "lib\n");
    ASSERT_TRUE(gitTrustingEveryOwner(app.path(), {"status"}).ok());
    ASSERT_TRUE(stdfs::exists(marker)) << "the fixture's submodule filter never ran";
    stdfs::remove(marker);

    for (GitRepo& sub : filtered) touchSameContent(sub, "b.txt", "lib\n");
    giveAway(app.path());
    auto got = client_.Inspect(ctx_, app.path());
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(got->status, (RepoStatus{true, "main", false, 0, 0}));
    EXPECT_TRUE(client_.ChangedFiles(ctx_, app.path()).has_value());
    EXPECT_TRUE(client_.DiffSummary(ctx_, app.path()).has_value());
    EXPECT_TRUE(client_.Branches(ctx_, app.path()).has_value());
    EXPECT_FALSE(stdfs::exists(marker)) << "a submodule's filter command ran";
    const internal::Session session = internal::openSession(client_, ctx_, app.path());
    EXPECT_FALSE(session.skip_submodule_trees) << "every submodule was found";
    stdfs::remove(marker);
  }
}

// A submodule whose git directory cannot be read for certain is not looked into at all.
TEST_F(HostileRepositoryTest, ASubmoduleThatCannotBeFoundForCertainIsLeftAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the repository away";
  ScopedEnv no_sudo("SUDO_UID", std::nullopt);
  GitRepo app = GitRepo::Init(tmp_.Path("app"));
  app.CommitFile("a.txt", "app\n", "app");
  GitRepo lib = GitRepo::Init(app.path() + "/lib");
  lib.CommitFile("b.txt", "lib\n", "lib");
  app.Git({"add", "lib"});
  app.Commit("embed lib");
  lib.Write("untracked.txt", "x");  // a dirty submodule tree, seen when git looks in
  ASSERT_NE(gitTrustingEveryOwner(app.path(), {"status", "--short"}).output.find("lib"), std::string::npos);
  // Its ".git" now names a git directory through a file that is no regular file.
  stdfs::rename(lib.path() + "/.git", tmp_.Path("lib.git"));
  ASSERT_EQ(mkfifo((lib.path() + "/.git").c_str(), 0644), 0);
  giveAway(app.path());

  const internal::Session session = internal::openSession(client_, ctx_, app.path());
  EXPECT_TRUE(session.skip_submodule_trees);
  auto got = client_.Inspect(ctx_, app.path());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_TRUE(got->status.IsRepo);
  EXPECT_TRUE(client_.ChangedFiles(ctx_, app.path()).has_value());
  EXPECT_TRUE(client_.DiffSummary(ctx_, app.path()).has_value());
}

// --- No hook of another account's repository runs ---------------------------------------

// Installs hooks that each leave a marker named after themselves in dir.
void installMarkingHooks(const GitRepo& repo, const std::string& dir, const std::vector<std::string>& hooks) {
  for (const std::string& hook : hooks) {
    const std::string file = repo.path() + "/.git/hooks/" + hook;
    repo.Write(".git/hooks/" + hook, "#!/bin/sh\ntouch '" + dir + "/" + hook + "'\n");
    ASSERT_EQ(chmod(file.c_str(), 0755), 0);
  }
}

TEST_F(HostileRepositoryTest, HooksOfAnotherAccountsRepositoryNeverRun) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the repository away";
  ScopedEnv no_sudo("SUDO_UID", std::nullopt);
  const std::vector<std::string> hooks = {"post-index-change", "post-checkout", "reference-transaction"};
  const std::string markers = tmp_.MakeDir("markers");
  GitRepo repo = GitRepo::Init(tmp_.Path("theirs"));
  repo.CommitFile("a.txt", "one\n", "one");
  repo.Git({"branch", "other"});
  installMarkingHooks(repo, markers, hooks);

  // The control: the reading diff of the git panel refreshes the index, which runs
  // post-index-change, even with optional locks off.
  staleStat(repo, "a.txt");
  ASSERT_TRUE(gitTrustingEveryOwner(repo.path(), {"--no-optional-locks", "diff", "--stat", "--", "."}).ok());
  ASSERT_TRUE(stdfs::exists(markers + "/post-index-change")) << "the control hook never ran";
  stdfs::remove(markers + "/post-index-change");

  staleStat(repo, "a.txt");
  giveAway(repo.path());
  ASSERT_TRUE(client_.Inspect(ctx_, repo.path()).has_value());
  ASSERT_TRUE(client_.Branches(ctx_, repo.path()).has_value());
  ASSERT_TRUE(client_.Log(ctx_, repo.path(), 20).has_value());
  ASSERT_TRUE(client_.ChangedFiles(ctx_, repo.path()).has_value());
  ASSERT_TRUE(client_.DiffSummary(ctx_, repo.path()).has_value());
  ASSERT_TRUE(client_.CheckoutBranch(ctx_, repo.path(), "other").has_value());
  ASSERT_TRUE(client_.CreateBranch(ctx_, repo.path(), "made-here").has_value());
  EXPECT_EQ(TrimSpace(gitTrustingEveryOwner(repo.path(), {"branch", "--show-current"}).output), "made-here");
  for (const std::string& hook : hooks) {
    EXPECT_FALSE(stdfs::exists(markers + "/" + hook)) << hook << " ran";
  }
}

TEST_F(HostileRepositoryTest, TheUsersOwnRepositoriesKeepTheirHooks) {
  const std::vector<std::string> hooks = {"post-checkout", "reference-transaction"};
  const std::string markers = tmp_.MakeDir("markers");
  GitRepo repo = GitRepo::Init(tmp_.Path("mine"));
  repo.CommitFile("a.txt", "one\n", "one");
  installMarkingHooks(repo, markers, hooks);
  ASSERT_TRUE(client_.CreateBranch(ctx_, repo.path(), "topic").has_value());
  for (const std::string& hook : hooks) {
    EXPECT_TRUE(stdfs::exists(markers + "/" + hook)) << hook << " did not run";
  }
}

TEST_F(HostileRepositoryTest, SignaturesAreNeverCheckedSoGpgProgramNeverRuns) {
  GitRepo repo = GitRepo::Init(tmp_.Path("signed"));
  repo.CommitFile("a.txt", "x\n", "signed work");
  const std::string hash = signNewestCommit(repo, tmp_);
  const std::string marker = tmp_.Path("gpg-ran");
  FakeProgram gpg = markingGpg(marker);
  repo.Git({"config", "log.showSignature", "true"});
  repo.Git({"config", "gpg.program", gpg.path()});

  ASSERT_TRUE(gitTrustingEveryOwner(repo.path(), {"log", "-n", "1"}).output.find("gpg: ") !=
              std::string::npos);
  ASSERT_TRUE(stdfs::exists(marker)) << "the control: plain git log did not check the signature";
  stdfs::remove(marker);

  auto got = client_.Inspect(ctx_, repo.path());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  ASSERT_TRUE(got->commit.has_value());
  EXPECT_EQ(got->commit->Hash, hash);
  auto log = client_.Log(ctx_, repo.path(), 5);
  ASSERT_TRUE(log.has_value()) << log.error().Message();
  ASSERT_EQ(log->size(), 1u);
  EXPECT_EQ((*log)[0].Hash, hash);
  EXPECT_FALSE(stdfs::exists(marker)) << "gpg.program ran";
}

// The user's own log.showSignature must not put gpg's text into the stored hash.
TEST_F(HostileRepositoryTest, UsersGlobalShowSignatureLeavesTheCommitLineClean) {
  GitRepo repo = GitRepo::Init(tmp_.Path("merged"));
  repo.CommitFile("a.txt", "x\n", "Merge pull request #1");
  const std::string hash = signNewestCommit(repo, tmp_);
  FakeProgram gpg = markingGpg(tmp_.Path("gpg-ran"));
  const std::string global =
      tmp_.WriteFile("gitconfig", "[log]\n\tshowSignature = true\n[gpg]\n\tprogram = " + gpg.path() + "\n");
  ScopedEnv user_config("GIT_CONFIG_GLOBAL", global);

  const platform::RunResult control =
      gitTrustingEveryOwner(repo.path(), {"log", "-n", "1", "--pretty=format:%H%x1f%s%x1f%cI"});
  ASSERT_TRUE(HasPrefix(control.output, "gpg: ")) << control.output;

  auto got = client_.Inspect(ctx_, repo.path());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  ASSERT_TRUE(got->commit.has_value()) << "the commit line did not parse";
  EXPECT_EQ(got->commit->Hash, hash);
  EXPECT_EQ(got->commit->Subject, "Merge pull request #1");
}

// --- Other accounts and symbolic links -------------------------------------------------

TEST_F(HostileRepositoryTest, AnotherAccountsRepositoryIsAcceptedThroughASymbolicLink) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the repository away";
  ScopedEnv no_sudo("SUDO_UID", std::nullopt);
  GitRepo repo = GitRepo::Init(tmp_.Path("real/theirs"));
  repo.CommitFile("a.txt", "x\n", "reached by link");
  giveAway(repo.path());
  const std::string link = tmp_.Path("roots");
  ASSERT_EQ(symlink(tmp_.Path("real").c_str(), link.c_str()), 0);
  const std::string dir = link + "/theirs";

  // The control: the path as given is not what git compares.
  platform::RunOptions options;
  options.argv = {"git", "-c", "safe.directory=" + dir, "status"};
  options.dir = dir;
  ASSERT_FALSE(platform::Run(options).ok()) << "git accepted the linked path on its own";

  auto got = client_.Inspect(ctx_, dir);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->status, (RepoStatus{true, "main", false, 0, 0}));
  EXPECT_EQ(got->commit->Subject, "reached by link");
  auto branches = client_.Branches(ctx_, dir);
  ASSERT_TRUE(branches.has_value()) << branches.error().Message();
  EXPECT_EQ(branches->current, "main");
}

// --- git in another language -----------------------------------------------------------

TEST_F(HostileRepositoryTest, GermanLocaleStillRecognisesFoldersOutsideRepositories) {
  ScopedEnv language("LANGUAGE", "de");
  ScopedEnv lang("LANG", "C.UTF-8");
  ScopedEnv lc_all("LC_ALL", std::nullopt);
  ScopedEnv lc_messages("LC_MESSAGES", std::nullopt);
  const std::string plain = tmp_.MakeDir("plain");
  ScopedEnv ceiling("GIT_CEILING_DIRECTORIES", tmp_.path());

  const platform::RunResult control = gitTrustingEveryOwner(plain, {"status"});
  if (control.output.find("not a git repository") != std::string::npos) {
    GTEST_LOG_(INFO) << "git has no German messages here; the test runs without its control";
  }

  auto got = client_.Inspect(ctx_, plain);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->status, RepoStatus{});
  EXPECT_EQ(client_.Branches(ctx_, plain).value().branches, std::vector<std::string>{});
  EXPECT_EQ(client_.Log(ctx_, plain, 5).value(), std::vector<Commit>{});
  EXPECT_EQ(client_.ChangedFiles(ctx_, plain).value(), std::vector<ChangedFile>{});
  EXPECT_EQ(client_.DiffSummary(ctx_, plain).value(), "");
}

TEST_F(HostileRepositoryTest, GermanLocaleKeepsTheBytesOfSubjectsAndPaths) {
  ScopedEnv language("LANGUAGE", "de");
  ScopedEnv lang("LANG", "C.UTF-8");
  ScopedEnv lc_all("LC_ALL", std::nullopt);
  GitRepo repo = GitRepo::Init(tmp_.Path("umlaute"));
  repo.CommitFile("straße.txt", "x\n", "Änderung für Straße – 日本");
  repo.Write("übung.txt", "neu\n");
  repo.Write("straße.txt", "y\n");

  auto got = client_.Inspect(ctx_, repo.path());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->status, (RepoStatus{true, "main", true, 0, 0}));
  EXPECT_EQ(got->commit->Subject, "Änderung für Straße – 日本");

  // The paths as the user's own git prints them.
  const platform::RunResult control = gitTrustingEveryOwner(repo.path(), {"status", "--short"});
  ASSERT_TRUE(control.ok());
  std::vector<ChangedFile> want;
  for (std::string_view line : Split(TrimRightSpace(control.output), "\n")) {
    want.push_back({std::string(TrimSpace(line.substr(0, 2))), std::string(TrimSpace(line.substr(3)))});
  }
  ASSERT_EQ(want.size(), 2u);
  EXPECT_EQ(client_.ChangedFiles(ctx_, repo.path()).value(), want);
}

// --- Knowing without git that a folder is in no repository -----------------------------

TEST_F(HostileRepositoryTest, OutsideAnyRepositoryOnlyWhenNothingCouldMakeItOne) {
  GitRepo repo = GitRepo::Init(tmp_.Path("repo"));
  repo.CommitFile("nested/deeper/a.txt", "x\n", "one");
  const std::string plain = tmp_.MakeDir("plain/child");
  tmp_.WriteFile("gitfile/.git", "gitdir: /nowhere/at/all\n");
  tmp_.MakeDir("gitfile/src");
  ASSERT_TRUE(gitTrustingEveryOwner(tmp_.path(), {"init", "-q", "--bare", tmp_.Path("bare.git")}).ok());
  tmp_.MakeDir("dangling");
  ASSERT_EQ(symlink("nowhere", tmp_.Path("dangling/.git").c_str()), 0);
  ASSERT_EQ(symlink(repo.path().c_str(), tmp_.Path("link-to-repo").c_str()), 0);

  struct Case {
    std::string dir;
    bool outside;
  } cases[] = {
      {plain, true},
      {tmp_.Path("plain"), true},
      {repo.path(), false},
      {repo.path() + "/nested/deeper", false},
      {tmp_.Path("link-to-repo") + "/nested", false},
      {tmp_.Path("gitfile"), false},
      {tmp_.Path("gitfile/src"), false},
      {tmp_.Path("bare.git"), false},
      {tmp_.Path("bare.git/refs"), false},
      {tmp_.Path("dangling"), false},
      {tmp_.Path("missing"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(OutsideAnyRepository(c.dir), c.outside) << c.dir;

  {
    ScopedEnv git_dir("GIT_DIR", repo.path() + "/.git");
    EXPECT_FALSE(OutsideAnyRepository(plain)) << "GIT_DIR makes any folder a repository";
  }
  {
    ScopedEnv ceiling("GIT_CEILING_DIRECTORIES", tmp_.path());
    EXPECT_FALSE(OutsideAnyRepository(plain));
  }
  {
    ScopedEnv no_git("PATH", tmp_.path());
    EXPECT_FALSE(OutsideAnyRepository(plain)) << "without git every project keeps git's start error";
  }
  // Wherever it answers true, git agrees.
  for (const Case& c : cases) {
    if (!c.outside) continue;
    const platform::RunResult r = gitTrustingEveryOwner(c.dir, {"status"});
    EXPECT_FALSE(r.ok()) << c.dir;
    EXPECT_NE(r.output.find("not a git repository"), std::string::npos) << r.output;
  }
}

TEST(FilterDriverNames, ReadsEveryNameOnceWhateverItHolds) {
  const std::string output = std::string("filter.lfs.clean\ngit-lfs clean -- %f") + '\0' +
                             "filter.lfs.smudge\ngit-lfs smudge -- %f" + '\0' + "filter.a.b=c d.process\nx" +
                             '\0' + "filter.bare.required" + '\0' + "filter.noname" + '\0';
  EXPECT_EQ(internal::parseFilterDriverNames(output), (std::vector<std::string>{"lfs", "a.b=c d", "bare"}));
  EXPECT_EQ(internal::parseFilterDriverNames(""), std::vector<std::string>{});
}

}  // namespace
}  // namespace orvane::git
