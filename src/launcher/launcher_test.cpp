#include "launcher/launcher.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/path.h"
#include "fake_program.h"
#include "processes.h"
#include "temp_dir.h"

namespace orvane::launcher {
namespace {

using testing::FakeProgram;
using testing::ScopedEnv;
using testing::TempDir;
using Words = std::vector<std::string>;

// The settings as the configuration loader leaves them when the file names none.
config::LaunchersConfig launcherDefaults() {
  config::LaunchersConfig cfg;
  cfg.VSCode = {true, "code"};
  cfg.Sublime = {true, "subl"};
  cfg.Terminal = {true, ""};
  cfg.Explorer = {true, ""};
  return cfg;
}

constexpr bool kWindows = path::kSeparator == '\\';

// A fake program that writes its working directory, its process ID and its arguments,
// one per line, into ".record" beside itself, and then runs `then` (a shell script, or
// on Windows the fake program's own commands). The record is renamed into place, so a
// reader never sees half of it.
FakeProgram recordingFake(std::string_view name, std::string_view then = "") {
  std::string body = kWindows ? "report .record\n"
                              : "rec=\"$(dirname \"$0\")/.record\"\n"
                                "{ pwd -P; echo $$; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > "
                                "\"$rec.tmp\"\n"
                                "mv \"$rec.tmp\" \"$rec\"\n";
  body.append(then);
  return FakeProgram(name, body);
}

struct Record {
  std::string cwd;
  pid_t pid = 0;
  Words args;
};

// Waits for the record of a detached start; fails the test after 10 seconds.
Record awaitRecord(const FakeProgram& fake) {
  const std::string path = fake.dir() + "/.record";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > until) {
      ADD_FAILURE() << "the fake program never ran";
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(path);
  Record rec;
  std::string line;
  std::getline(in, rec.cwd);
  std::getline(in, line);
  rec.pid = static_cast<pid_t>(std::stol(line));
  while (std::getline(in, line)) rec.args.push_back(line);
  return rec;
}

// True once the process has been reaped, within 10 seconds.
bool awaitGone(pid_t pid) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!testing::ProcessReaped(pid)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string realDir(const TempDir& dir) { return std::filesystem::canonical(dir.path()).string(); }

TEST(CommandSpecsTest, BuildsTheCandidatesOfEachAction) {
  const std::string dir = "/home/dev/src/orvane";
  struct Case {
    const char* name;
    std::string_view action;
    void (*configure)(config::LaunchersConfig&);
    internal::commandSpec want;
  };
  const Case cases[] = {
      {"vscode default", kVSCode, [](config::LaunchersConfig&) {}, {"code", {dir}}},
      {"sublime default", kSublime, [](config::LaunchersConfig&) {}, {"subl", {dir}}},
      {"vscode with option",
       kVSCode,
       [](config::LaunchersConfig& c) { c.VSCode.Command = "code --new-window"; },
       {"code", {"--new-window", dir}}},
      {"sublime quoted windows path",
       kSublime,
       [](config::LaunchersConfig& c) {
         c.Sublime.Command = R"("C:\Program Files\Sublime Text\subl.exe" --new-window)";
       },
       {R"(C:\Program Files\Sublime Text\subl.exe)", {"--new-window", dir}}},
      {"terminal configured",
       kTerminal,
       [](config::LaunchersConfig& c) { c.Terminal.Command = "wt.exe -d"; },
       {"wt.exe", {"-d", dir}}},
      {"explorer configured",
       kExplorer,
       [](config::LaunchersConfig& c) { c.Explorer.Command = "nautilus --new-window"; },
       {"nautilus", {"--new-window", dir}}},
      {"metacharacters stay words",
       kVSCode,
       [](config::LaunchersConfig& c) { c.VSCode.Command = "code; rm -rf ~ && $(reboot)"; },
       {"code;", {"rm", "-rf", "~", "&&", "$(reboot)", dir}}},
  };
  for (const Case& c : cases) {
    config::LaunchersConfig cfg = launcherDefaults();
    c.configure(cfg);
    auto specs = Service(cfg).commandSpecs(c.action, dir);
    ASSERT_TRUE(specs.has_value()) << c.name << ": " << specs.error().Message();
    EXPECT_EQ(*specs, std::vector<internal::commandSpec>{c.want}) << c.name;
  }
}

// Windows' own programs are pinned by launcher_win_test.cpp.
TEST(CommandSpecsTest, BlankTerminalAndExplorerUseTheLinuxPrograms) {
  const std::string dir = "/home/dev/src/orvane";
  struct Case {
    const char* name;
    std::string_view action;
    const char* terminal_command;
    internal::commandSpec want;
  };
  const Case cases[] = {
      {"terminal default", kTerminal, "", {"x-terminal-emulator", {}}},
      {"terminal blank", kTerminal, " \t", {"x-terminal-emulator", {}}},
      {"explorer default", kExplorer, "", {"xdg-open", {dir}}},
  };
  for (const Case& c : cases) {
    config::LaunchersConfig cfg = launcherDefaults();
    cfg.Terminal.Command = c.terminal_command;
    auto specs = Service(cfg).commandSpecs(c.action, dir);
    ASSERT_TRUE(specs.has_value()) << c.name << ": " << specs.error().Message();
    EXPECT_EQ(*specs, std::vector<internal::commandSpec>{c.want}) << c.name;
  }
}

TEST(CommandSpecsTest, RefusesWhatCannotBeLaunched) {
  const std::string dir = "/p";
  struct Case {
    const char* name;
    std::string_view action;
    void (*configure)(config::LaunchersConfig&);
    const char* message;
  };
  const Case cases[] = {
      {"action in other case", "VSCode", [](config::LaunchersConfig&) {},
       R"(unsupported launcher action "VSCode")"},
      {"unknown action", "emacs", [](config::LaunchersConfig&) {}, R"(unsupported launcher action "emacs")"},
      {"vscode disabled", kVSCode, [](config::LaunchersConfig& c) { c.VSCode.Enabled = false; },
       "launcher disabled"},
      {"terminal disabled", kTerminal, [](config::LaunchersConfig& c) { c.Terminal.Enabled = false; },
       "launcher disabled"},
  };
  for (const Case& c : cases) {
    config::LaunchersConfig cfg = launcherDefaults();
    c.configure(cfg);
    auto specs = Service(cfg).commandSpecs(c.action, dir);
    ASSERT_FALSE(specs.has_value()) << c.name;
    EXPECT_EQ(specs.error().Message(), c.message) << c.name;
  }
}

TEST(CommandSpecsTest, CommandOfEmptyQuotesIsEmptyForEveryAction) {
  config::LaunchersConfig cfg;
  for (config::LauncherConfig* l : {&cfg.VSCode, &cfg.Sublime, &cfg.Terminal, &cfg.Explorer}) {
    *l = {true, R"("")"};
  }
  const Service launcher(cfg);
  for (std::string_view action : {kVSCode, kSublime, kTerminal, kExplorer}) {
    auto specs = launcher.commandSpecs(action, "/p");
    ASSERT_FALSE(specs.has_value()) << action;
    EXPECT_EQ(specs.error().Message(), "launcher command is empty") << action;
  }
}

TEST(OpenTest, StartsTheConfiguredEditorInTheProjectDirectory) {
  TempDir project;
  FakeProgram editor = recordingFake("fake-code");
  config::LaunchersConfig cfg = launcherDefaults();
  cfg.VSCode.Command = editor.path() + " --new-window";

  ASSERT_TRUE(New(cfg).Open(kVSCode, project.path()).has_value());
  const Record rec = awaitRecord(editor);
  EXPECT_EQ(rec.cwd, realDir(project));
  EXPECT_EQ(rec.args, (Words{"--new-window", project.path()}));
}

TEST(OpenTest, QuotedProgramPathWithBlanksIsOneWord) {
  TempDir project;
  FakeProgram editor = recordingFake("sublime text");
  config::LaunchersConfig cfg = launcherDefaults();
  cfg.Sublime.Command = "\"" + editor.path() + "\" -n";

  ASSERT_TRUE(New(cfg).Open(kSublime, project.path()).has_value());
  EXPECT_EQ(awaitRecord(editor).args, (Words{"-n", project.path()}));
}

TEST(OpenTest, ShellMetacharactersReachTheProgramAsPlainText) {
  TempDir project;
  FakeProgram editor = recordingFake("fake-code");
  config::LaunchersConfig cfg = launcherDefaults();
  cfg.VSCode.Command = editor.path() + R"( '$(touch pwned)' "a|b" ; > out)";

  ASSERT_TRUE(New(cfg).Open(kVSCode, project.path()).has_value());
  EXPECT_EQ(awaitRecord(editor).args, (Words{"$(touch pwned)", "a|b", ";", ">", "out", project.path()}));
  EXPECT_FALSE(std::filesystem::exists(project.Path("pwned")));
  EXPECT_FALSE(std::filesystem::exists(project.Path("out")));
}

TEST(OpenTest, DefaultTerminalOpensInTheProjectDirectory) {
  TempDir project;
  FakeProgram terminal = recordingFake("x-terminal-emulator");
  ScopedEnv path("PATH", terminal.PathWithFake());

  ASSERT_TRUE(New(launcherDefaults()).Open(kTerminal, project.path()).has_value());
  const Record rec = awaitRecord(terminal);
  EXPECT_EQ(rec.cwd, realDir(project));
  EXPECT_TRUE(rec.args.empty());
}

TEST(OpenTest, DefaultExplorerOpensTheDirectoryWithXdgOpen) {
  TempDir project;
  FakeProgram opener = recordingFake("xdg-open");
  ScopedEnv path("PATH", opener.PathWithFake());

  ASSERT_TRUE(New(launcherDefaults()).Open(kExplorer, project.path()).has_value());
  EXPECT_EQ(awaitRecord(opener).args, (Words{project.path()}));
  // Without it on the search path, the default is not found.
  TempDir empty_bin;
  ScopedEnv no_opener("PATH", empty_bin.path());
  EXPECT_EQ(New(launcherDefaults()).Open(kExplorer, project.path()).error().Message(),
            R"(start explorer: exec: "xdg-open": executable file not found in $PATH)");
}

TEST(OpenTest, ReturnsWhileTheProgramRunsAndLeavesNoZombie) {
  TempDir project;
  // Keeps running until the test lets it go (at most about 10 seconds).
  FakeProgram editor =
      recordingFake("slow-editor", kWindows ? "waitfor go-on 10000\n"
                                            : "i=0\n"
                                              "while [ ! -e \"$(dirname \"$0\")/go-on\" ] && [ $i -lt 200 ]; "
                                              "do sleep 0.05; i=$((i+1)); done\n");
  config::LaunchersConfig cfg = launcherDefaults();
  cfg.VSCode.Command = editor.path();

  ASSERT_TRUE(New(cfg).Open(kVSCode, project.path()).has_value());
  const Record rec = awaitRecord(editor);
  ASSERT_GT(rec.pid, 0);
  EXPECT_FALSE(testing::ProcessReaped(rec.pid)) << "Open waited for the program";

  std::ofstream(editor.dir() + "/go-on").put('\n');
  EXPECT_TRUE(awaitGone(rec.pid)) << "the ended program was never reaped";
}

TEST(OpenTest, ErrorPaths) {
  TempDir project;
  TempDir empty_bin;
  FakeProgram editor = recordingFake("fake-subl");
  ScopedEnv path("PATH", empty_bin.path());
  const std::string search_path = kWindows ? "%PATH%" : "$PATH";
  struct Case {
    const char* name;
    std::string_view action;
    void (*configure)(config::LaunchersConfig&);
    std::string dir;
    std::string message;
  };
  const Case cases[] = {
      {"program not found", kVSCode,
       [](config::LaunchersConfig& c) { c.VSCode.Command = "orvane-no-such-editor --wait"; }, project.path(),
       R"(start vscode: exec: "orvane-no-such-editor": executable file not found in )" + search_path},
      {"directory missing", kSublime, [](config::LaunchersConfig&) {}, project.Path("gone"),
       "start sublime: chdir " + project.Path("gone") + ": No such file or directory"},
      {"unsupported action", "Terminal", [](config::LaunchersConfig&) {}, project.path(),
       R"(unsupported launcher action "Terminal")"},
      {"disabled editor", kSublime, [](config::LaunchersConfig& c) { c.Sublime.Enabled = false; },
       project.path(), "launcher disabled"},
  };
  for (const Case& c : cases) {
    config::LaunchersConfig cfg = launcherDefaults();
    cfg.Sublime.Command = editor.path();
    c.configure(cfg);
    Status opened = New(cfg).Open(c.action, c.dir);
    ASSERT_FALSE(opened.has_value()) << c.name;
    EXPECT_EQ(opened.error().Message(), c.message) << c.name;
  }
}

}  // namespace
}  // namespace orvane::launcher
