// The orvane executable and its scan command, run as a real program on real folders
// with real git.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "base/path.h"
#include "base/quote.h"
#include "base/strings.h"
#include "cli/binary_test_util.h"
#include "cli/scan_command_test_fixture.h"
#include "fake_program.h"
#include "git_repo.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "project/model.h"
#include "storage/store.h"
#include "temp_dir.h"

namespace orvane::cli {
namespace {

using testing::GitRepo;

// ---- Command words and options ----

TEST(CommandLineTest, CommandWordsOptionsAndExitStatuses) {
  testing::TempDir tmp;
  const std::string missing = tmp.Path("missing.yaml");
  const std::string read_error =
      "read config " + Quote(missing) + ": open " + missing + ": No such file or directory\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int code;
  };
  const Case cases[] = {
      {{}, "usage: orvane <serve|scan> [options]\n", "", 1},
      {{"SCAN"}, "unknown command: SCAN\n", "", 1},
      {{"help"}, "unknown command: help\n", "", 1},
      {{"-config", missing}, "unknown command: -config\n", "", 1},
      {{"scan", "-x"}, "", "flag provided but not defined: -x\n" + kScanUsage, 2},
      {{"scan", "--config=" + missing, "--verbose"},
       "",
       "flag provided but not defined: -verbose\n" + kScanUsage,
       2},
      {{"scan", "-config"}, "", "flag needs an argument: -config\n" + kScanUsage, 2},
      {{"scan", "---config=x"}, "", "bad flag syntax: ---config=x\n" + kScanUsage, 2},
      {{"serve", "-x"}, "", "flag provided but not defined: -x\n" + kServeUsage, 2},
      {{"scan", "-h"}, kScanUsage, "", 0},
      {{"scan", "--help"}, kScanUsage, "", 0},
      {{"scan", "-config", missing}, "", read_error, 1},
      {{"scan", "--config", missing}, "", read_error, 1},
      {{"scan", "-config=" + missing}, "", read_error, 1},
      {{"scan", "--config=" + missing, "extra", "-x"}, "", read_error, 1},  // options end at "extra"
      {{"scan", "-config", missing, "--", "-x"}, "", read_error, 1},
  };
  for (const Case& c : cases) {
    const Outcome o = RunOrvane(c.args);
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(o.out, c.out) << label;
    EXPECT_EQ(o.err, c.err) << label;
    EXPECT_EQ(o.code, c.code) << label;
  }
}

TEST(CommandLineTest, WithoutAConfigOptionTheFileBesideTheExecutableIsRead) {
  // As the executable names its own folder: resolved, with the platform's separator.
  const std::string beside = path::Join(fs::RealPath(BinaryDir()).value_or(BinaryDir()), "config.yaml");
  if (std::filesystem::exists(beside)) GTEST_SKIP() << beside << " exists";
  const Outcome o = RunOrvane({"scan", "extra", "-config", "ignored.yaml"});
  EXPECT_EQ(o.err, "read config " + Quote(beside) + ": open " + beside + ": No such file or directory\n");
  EXPECT_EQ(o.code, 1);
}

// ---- The scan ----

TEST_F(ScanCommandTest, PrintsABlockPerProjectAndStoresThem) {
  MakeWorkspace();
  const Outcome o = Scan();
  EXPECT_EQ(o.out, ExpectedReport());
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(Paths(Stored()),
            (std::vector<std::string>{P("api"), P("docs"), P("empty"), P("tools/mise"), P("web")}));
}

TEST_F(ScanCommandTest, ATerminalOnStandardErrorShowsProgressThatNeverReachesTheReport) {
  MakeWorkspace();
  // script(1) gives the scan a terminal for standard error while standard output goes
  // to a file, as when a person redirects the report.
  const std::string report = tmp_.Path("report.txt");
  platform::RunOptions options;
  const std::string command =
      "exec '" + OrvaneBinary() + "' scan -config '" + config_ + "' >'" + report + "'";
  options.argv = {"script", "-qec", command, "/dev/null"};
  options.env = kGitEnv;
  options.timeout = std::chrono::seconds(120);
  platform::RunResult run = platform::Run(options);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("Scan läuft: 5 von 5 Projekten"), std::string::npos) << run.output;
  EXPECT_EQ(fs::ReadFile(report).value_or(""), ExpectedReport());
}

TEST_F(ScanCommandTest, ARepeatedScanKeepsTheUsersFields) {
  MakeWorkspace();
  ASSERT_EQ(Scan().code, 0);
  const std::string id = project::IDFromPath(P("web"));
  {
    storage::Store store = OpenStore();
    const Context ctx = Context::Background();
    ASSERT_TRUE(store.SetFavorite(ctx, id, true));
    ASSERT_TRUE(store.SetState(ctx, id, "experimental"));
    ASSERT_TRUE(store.SetProjectMetadata(ctx, id, "shop", "remember", "ui, shop"));
    ASSERT_TRUE(store.TouchProjectOpened(ctx, id));
    (void)store.Close();
  }
  const Outcome again = Scan();
  EXPECT_EQ(again.out, ExpectedReport());
  ASSERT_EQ(again.code, 0);
  for (const project::Project& p : Stored()) {
    if (p.ID != id) continue;
    EXPECT_TRUE(p.Favorite);
    EXPECT_EQ(p.State, "experimental");
    EXPECT_EQ(p.Description, "shop");
    EXPECT_EQ(p.Notes, "remember");
    EXPECT_EQ(p.Labels, (std::vector<std::string>{"shop", "ui"}));
    EXPECT_FALSE(p.LastOpenedAt.IsZero());
  }
}

TEST_F(ScanCommandTest, WithoutADatabasePathNothingIsStored) {
  MakeWorkspace();
  config_ = WriteConfig("", "nodb.yaml");
  const Outcome o = Scan();
  EXPECT_EQ(o.out, ExpectedReport());
  EXPECT_EQ(o.code, 0);
  EXPECT_FALSE(std::filesystem::exists(tmp_.Path("data")));
}

TEST_F(ScanCommandTest, WithoutGitEveryProjectIsReportedSkippedAndTheScanSucceeds) {
  MakeWorkspace();
  testing::TempDir no_git;  // PATH holds nothing at all
  const Outcome o = Scan({"PATH=" + no_git.path()});
  std::string expected_err;
  for (const char* rel : {"api", "docs", "empty", "tools/mise", "web"}) {
    expected_err += "orvane: git inspect skipped for " + P(rel) +
                    ": git status: exec: \"git\": executable file not found in $PATH\n";
  }
  EXPECT_EQ(o.err, expected_err);
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out.find("  git: branch="), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("last commit"), std::string::npos) << o.out;
  const auto stored = Stored();
  EXPECT_EQ(stored.size(), 5u);
  for (const project::Project& p : stored) EXPECT_EQ(p.Git, project::GitInfo{}) << p.Path;
}

// With no git on PATH, a workspace without repositories is reported and stored in full,
// with one skip line per project. Names beyond ASCII keep their bytes in the report and
// the catalogue.
TEST_F(ScanCommandTest, WithoutGitAWorkspaceWithoutRepositoriesIsScannedInFull) {
  tmp_.WriteFile("ws/web/package.json", "{}\n");
  tmp_.WriteFile("ws/Übersicht-App/go.mod", "module app\n");
  tmp_.WriteFile("ws/notes/README.md", "# Notizen\n");
  tmp_.WriteFile("ws/notes/TODO.md", "- eins\n");
  testing::TempDir no_git;
  const Outcome o = Scan({"PATH=" + no_git.path()});
  size_t at = 0;
  for (const char* rel : {"notes", "web", "Übersicht-App"}) {
    // The platform names the search path "$PATH" or "%PATH%".
    const std::string line_start = "orvane: git inspect skipped for " + P(rel) +
                                   ": git status: exec: \"git\": executable file not found in ";
    ASSERT_EQ(o.err.compare(at, line_start.size(), line_start), 0) << o.err;
    at = o.err.find('\n', at) + 1;
  }
  EXPECT_EQ(at, o.err.size()) << o.err;
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out,
            "notes [docs]\n"
            "  path: " +
                P("notes") +
                "\n"
                "  git: no repository\n"
                "  todo: " +
                P("notes/TODO.md") +
                "\n"
                "web [node]\n"
                "  path: " +
                P("web") +
                "\n"
                "  git: no repository\n"
                "  todo: missing (" +
                P("web/.orvane/todo.md") +
                ")\n"
                "Übersicht-App [go]\n"
                "  path: " +
                P("Übersicht-App") +
                "\n"
                "  git: no repository\n"
                "  todo: missing (" +
                P("Übersicht-App/.orvane/todo.md") + ")\n");
  EXPECT_EQ(Paths(Stored()), (std::vector<std::string>{P("notes"), P("web"), P("Übersicht-App")}));
}

// The report, the skip lines and the stored result are those of a one-at-a-time scan,
// whatever the number of concurrent inspections.
TEST_F(ScanCommandTest, ConcurrentInspectionPrintsAndStoresWhatASequentialScanDoes) {
  for (int i = 0; i < 30; ++i) {
    const std::string rel = "g" + std::to_string(i % 3) + "/p" + std::to_string(i);
    if (i % 2 == 0) {
      GitRepo repo = GitRepo::Init(P(rel));
      repo.CommitFile("package.json", "{}\n", "commit of " + rel);
      if (i % 4 == 0) repo.Write("wip.txt", "x");
    } else {
      tmp_.WriteFile("ws/" + rel + "/pyproject.toml", "");
    }
  }
  testing::TempDir no_git;
  auto run = [&](const std::string& workers, const std::vector<std::string>& env) {
    std::vector<std::string> full_env = kGitEnv;
    full_env.insert(full_env.end(), env.begin(), env.end());
    Outcome o = RunProgram(OrvaneWithWorkersBinary(), {workers, "scan", "-config", config_}, full_env);
    EXPECT_EQ(o.code, 0) << o.err;
    std::vector<project::Project> stored = Stored();
    for (auto& p : stored) p.LastScannedAt = Time{};
    return std::make_tuple(o.out, o.err, stored);
  };
  const auto sequential = run("1", {});
  EXPECT_NE(std::get<0>(sequential).find("last commit: commit of g0/p0"), std::string::npos);
  EXPECT_EQ(std::get<2>(sequential).size(), 30u);
  EXPECT_EQ(run("8", {}), sequential);
  EXPECT_EQ(run("0", {}), sequential);  // the default pool
  // Default pool of the real executable: same report.
  EXPECT_EQ(Scan().out, std::get<0>(sequential));

  const auto sequential_without_git = run("1", {"PATH=" + no_git.path()});
  EXPECT_NE(std::get<1>(sequential_without_git), "");
  EXPECT_EQ(run("8", {"PATH=" + no_git.path()}), sequential_without_git);
}

// Folders that git cannot take for a repository are answered without git, and the
// report, the skip lines and the catalogue stay exactly what running git everywhere
// gives: repositories, folders nested in one, a ".git" file pointing nowhere, a bare
// repository and plain folders.
TEST_F(ScanCommandTest, FoldersOutsideRepositoriesGiveWhatGitWouldSay) {
  GitRepo api = GitRepo::Init(P("api"));
  api.CommitFile("go.mod", "module api\n", "first");
  GitRepo::Init(P("mono")).CommitFile("pkg/a/go.mod", "module a\n", "mono");
  tmp_.WriteFile("ws/mono/pkg/b/package.json", "{}\n");
  tmp_.WriteFile("ws/lost/.git", "gitdir: /nowhere/at/all\n");
  tmp_.WriteFile("ws/lost/Cargo.toml", "[package]\n");
  GitRepo(P(".")).Git({"init", "-q", "--bare", P("bare")});
  tmp_.WriteFile("ws/bare/README.md", "# bare\n");
  for (const char* rel : {"web", "docs/site", "tools/x"})
    tmp_.WriteFile("ws/" + std::string(rel) + "/package.json", "{}\n");
  // The monorepo's packages are projects of their own (a second root inside it).
  config_ = tmp_.WriteFile("config.yaml",
                           "database:\n  path: data/orvane.db\nroots:\n  - name: Work\n    path: " + root_ +
                               "\n  - name: Mono\n    path: " + P("mono/pkg") + "\n");

  // A wrapper around the real git that counts its runs.
  platform::RunOptions lookup;
  lookup.argv = {"/bin/sh", "-c", "command -v git"};
  const platform::RunResult which = platform::Run(lookup);
  ASSERT_TRUE(which.ok());
  const std::string real_git(TrimSpace(which.output));
  testing::FakeProgram counting_git(
      "git", "echo run >> \"$(dirname \"$0\")/.runs\"\nexec '" + real_git + "' \"$@\"\n");
  const std::string runs_file = counting_git.dir() + "/.runs";
  auto runs = [&] {
    std::ifstream in(runs_file);
    return static_cast<int>(
        std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
  };

  auto scan = [&](const std::vector<std::string>& env) {
    // Each scan starts without stored commits, so both run git log wherever there is a
    // commit and only the folders outside repositories make the difference.
    std::filesystem::remove(tmp_.Path("data/orvane.db"));
    std::vector<std::string> full_env = {"PATH=" + counting_git.PathWithFake()};
    full_env.insert(full_env.end(), env.begin(), env.end());
    Outcome o = Scan(full_env);
    EXPECT_EQ(o.code, 0) << o.err;
    std::vector<project::Project> stored = Stored();
    for (auto& p : stored) p.LastScannedAt = Time{};
    return std::make_tuple(o.out, o.err, stored);
  };
  // An (empty) ceiling list changes nothing for git but leaves the answer to it.
  const auto with_git_everywhere = scan({"GIT_CEILING_DIRECTORIES="});
  const int git_runs_everywhere = runs();
  const auto answered = scan({});
  const int git_runs_answered = runs() - git_runs_everywhere;

  EXPECT_EQ(answered, with_git_everywhere);
  EXPECT_EQ(std::get<2>(answered).size(), 9u) << std::get<0>(answered);
  EXPECT_NE(std::get<0>(answered).find("  path: " + P("web") + "\n  git: no repository\n"),
            std::string::npos);
  EXPECT_NE(std::get<0>(answered).find("  path: " + P("mono/pkg/b") + "\n  git: branch=main"),
            std::string::npos);
  // The three plain folders are answered without git; the folder with the lost ".git"
  // file and the bare repository are still asked.
  EXPECT_EQ(git_runs_everywhere - git_runs_answered, 3) << std::get<0>(answered) << std::get<1>(answered);
}

// A favourite and a state set while a (deliberately slowed) scan runs survive it.
TEST_F(ScanCommandTest, EditsMadeWhileAScanRunsAreKept) {
  for (const char* name : {"a", "b", "c", "d"})
    GitRepo::Init(P(name)).CommitFile("go.mod", "module x\n", "first");
  ASSERT_EQ(Scan().code, 0);

  // Each git command waits a little before running the real git.
  platform::RunOptions lookup;
  lookup.argv = {"/bin/sh", "-c", "command -v git"};
  const platform::RunResult which = platform::Run(lookup);
  ASSERT_TRUE(which.ok());
  std::string real_git = which.output;
  while (!real_git.empty() && real_git.back() == '\n') real_git.pop_back();
  testing::FakeProgram slow_git("git", "sleep 0.3\nexec '" + real_git + "' \"$@\"\n");

  const std::string id = project::IDFromPath(P("c"));
  std::mutex mu;
  std::string seen;
  bool edited = false;
  bool edited_before_end = false;
  auto child = platform::ManagedChild::Start(
      {OrvaneWithWorkersBinary(), "1", "scan", "-config", config_}, "",
      [&](std::string_view chunk) {
        std::lock_guard<std::mutex> lock(mu);
        seen.append(chunk);
        // After the first block, with three slow projects still to inspect.
        if (edited || seen.find("  todo:") == std::string::npos) return;
        edited = true;
        edited_before_end = seen.find(P("d")) == std::string::npos;
        storage::Store store = OpenStore();
        EXPECT_TRUE(store.SetFavorite(Context::Background(), id, true));
        EXPECT_TRUE(store.SetState(Context::Background(), id, "paused"));
        (void)store.Close();
      },
      {"PATH=" + slow_git.PathWithFake(), "GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=/dev/null"});
  ASSERT_TRUE(child) << child.error().Message();
  ASSERT_TRUE((*child)->Wait()) << seen;
  ASSERT_TRUE(edited) << seen;
  EXPECT_TRUE(edited_before_end) << "the edit came after the scan had finished building";
  for (const project::Project& p : Stored()) {
    if (p.ID != id) continue;
    EXPECT_TRUE(p.Favorite);
    EXPECT_EQ(p.State, "paused");
    EXPECT_TRUE(p.Git.IsRepo);
  }
}

// ---- Bad input ----

TEST_F(ScanCommandTest, ABrokenConfigurationFailsBeforeTheDatabaseIsOpened) {
  struct Case {
    std::string name;
    std::string text;
    std::string err;
  };
  const std::string file = tmp_.Path("broken.yaml");
  const Case cases[] = {
      {"no roots", "database:\n  path: data/orvane.db\n", "config requires at least one root\n"},
      {"root without path", "database:\n  path: data/orvane.db\nroots:\n  - name: x\n",
       "root \"x\" has empty path\n"},
      {"wrong kind", "database:\n  path: data/orvane.db\nroots: 5\n", ""},
  };
  for (const Case& c : cases) {
    tmp_.WriteFile("broken.yaml", c.text);
    const Outcome o = RunOrvane({"scan", "-config", file});
    EXPECT_EQ(o.code, 1) << c.name;
    EXPECT_EQ(o.out, "") << c.name;
    if (c.err.empty()) {
      EXPECT_EQ(o.err.rfind("parse config " + Quote(file) + ": ", 0), 0u) << o.err;
    } else {
      EXPECT_EQ(o.err, c.err) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(tmp_.Path("data"))) << c.name;
  }
}

TEST_F(ScanCommandTest, AMissingRootFailsAndLeavesTheStoredProjects) {
  MakeWorkspace();
  ASSERT_EQ(Scan().code, 0);
  std::filesystem::rename(root_, tmp_.Path("moved"));
  const Outcome o = Scan();
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "open " + root_ + ": No such file or directory\n");
  EXPECT_EQ(o.code, 1);
  EXPECT_EQ(Stored().size(), 5u);
}

TEST_F(ScanCommandTest, AnUnopenableDatabaseFailsTheScan) {
  MakeWorkspace();
  tmp_.WriteFile("blocker", "a file where the database folder should be");
  config_ = WriteConfig("database:\n  path: blocker/orvane.db\n", "blocked.yaml");
  const Outcome o = Scan();
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err, "");
}

}  // namespace
}  // namespace orvane::cli
