/*
 * Feeds small YAML texts to Load and compares the resulting record or the error message. Most
 * tests go through loadText, which writes config.yaml into a temporary directory; those that care
 * about the file's place or name call Load themselves. Abs and kHomeVariable let the same
 * expectations hold for POSIX and Windows paths. The failure tests follow the order of Load's own
 * steps: reading, then parsing, then the checks on the roots.
 */
#include "config/config.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/path.h"
#include "base/quote.h"
#include "config/default_path.h"
#include "config/defaults.h"
#include "fake_program.h"
#include "platform/system.h"
#include "temp_dir.h"

namespace orvane::config {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using orvane::testing::ScopedEnv;
using orvane::testing::TempDir;

// Runs one test in another working directory.
class ScopedCwd {
 public:
  // The old directory is saved before the change. A failed change is recorded as a test failure,
  // but the test body still runs.
  explicit ScopedCwd(const std::string& dir) {
    std::error_code ec;
    old_ = std::filesystem::current_path(ec);
    std::filesystem::current_path(dir, ec);
    EXPECT_FALSE(ec) << "chdir " << dir << ": " << ec.message();
  }
  // Uses the error code form because an exception must not leave a destructor. A failure is still
  // reported, since later tests in the process would run in the wrong directory.
  ~ScopedCwd() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    if (ec) ADD_FAILURE() << "chdir back to " << old_;
  }
  // A copy would change the directory back a second time, at the end of its own life.
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::filesystem::path old_;
};

// An absolute path given in POSIX form, as the platform writes it: on Windows on drive C.
std::string Abs(std::string_view posix) {
  // For example "/srv/work" stays as it is on POSIX, and elsewhere becomes the cleaned form of
  // "C:/srv/work".
  return path::kSeparator == '/' ? std::string(posix) : path::Clean("C:" + std::string(posix));
}

// The variable a leading "~" in a configured path reads.
constexpr const char* kHomeVariable = path::kSeparator == '/' ? "HOME" : "USERPROFILE";

// The file sits directly in tmp, so relative paths in the text resolve against tmp. Further calls
// with the same tmp write to the same file name.
Result<Config> loadText(const TempDir& tmp, std::string_view yaml) {
  return Load(tmp.WriteFile("config.yaml", yaml));
}

TEST(Load, ReadsEveryKey) {
  TempDir tmp;
  // The text is pieced together so that Abs can supply the paths. They stand in single quotes,
  // where YAML leaves a Windows path's backslashes alone. The second root gets a trailing
  // separator on purpose, to show that it is cleaned away.
  auto cfg = loadText(tmp, R"(
server:
  listen: "0.0.0.0:9000"
database:
  path: ')" + Abs("/var/lib/orvane/app.db") +
                               R"('
roots:
  - name: work
    path: ')" + Abs("/srv/work") +
                               R"('
  - name: play
    path: ')" + Abs("/srv/play") +
                               path::kSeparator + R"('
scanner:
  max_depth: 4
  ignore_dirs: [node_modules, tmp]
launchers:
  vscode:
    enabled: true
    command: code-insiders
  sublime:
    enabled: false
    command: subl -n
  terminal:
    command: wt.exe
  explorer:
    command: nautilus
monitoring:
  refresh_seconds: 30
)");
  ASSERT_TRUE(cfg.has_value()) << cfg.error().Message();
  EXPECT_EQ(cfg->Server.Listen, "0.0.0.0:9000");
  EXPECT_EQ(cfg->Database.Path, Abs("/var/lib/orvane/app.db"));
  ASSERT_EQ(cfg->Roots.size(), 2u);
  EXPECT_EQ(cfg->Roots[0].Name, "work");
  EXPECT_EQ(cfg->Roots[0].Path, Abs("/srv/work"));
  EXPECT_EQ(cfg->Roots[1].Name, "play");
  // The separator added after this path in the text is gone.
  EXPECT_EQ(cfg->Roots[1].Path, Abs("/srv/play"));
  EXPECT_EQ(cfg->Scanner.MaxDepth, 4);
  EXPECT_THAT(cfg->Scanner.IgnoreDirs, ElementsAre("node_modules", "tmp"));
  EXPECT_TRUE(cfg->Launchers.VSCode.Enabled);
  EXPECT_EQ(cfg->Launchers.VSCode.Command, "code-insiders");
  EXPECT_FALSE(cfg->Launchers.Sublime.Enabled);
  EXPECT_EQ(cfg->Launchers.Sublime.Command, "subl -n");
  // True although the text gives the terminal no "enabled" key; the same holds for the explorer
  // below.
  EXPECT_TRUE(cfg->Launchers.Terminal.Enabled);
  EXPECT_EQ(cfg->Launchers.Terminal.Command, "wt.exe");
  EXPECT_TRUE(cfg->Launchers.Explorer.Enabled);
  EXPECT_EQ(cfg->Launchers.Explorer.Command, "nautilus");
  EXPECT_EQ(cfg->Monitoring.RefreshSeconds, 30);
}

TEST(Load, MonitoringWatchTurnsTheLiveCatalogueOff) {
  TempDir tmp;
  auto off = loadText(tmp, "roots:\n  - path: /srv/work\nmonitoring:\n  watch: false\n");
  ASSERT_TRUE(off.has_value()) << off.error().Message();
  EXPECT_FALSE(off->Monitoring.Watch);
  auto on = loadText(tmp, "roots:\n  - path: /srv/work\nmonitoring:\n  watch: true\n  refresh_seconds: 5\n");
  ASSERT_TRUE(on.has_value()) << on.error().Message();
  EXPECT_TRUE(on->Monitoring.Watch);
  // A word that is not a boolean fails the whole load instead of falling back to the default of
  // true.
  EXPECT_FALSE(loadText(tmp, "roots:\n  - path: /srv/work\nmonitoring:\n  watch: sometimes\n").has_value());
}

TEST(Load, FillsDefaultsForAMinimalFile) {
  TempDir tmp;
  auto cfg = loadText(tmp, "roots:\n  - path: /srv/work\n");
  ASSERT_TRUE(cfg.has_value()) << cfg.error().Message();
  EXPECT_EQ(cfg->Server.Listen, "127.0.0.1:8799");
  EXPECT_EQ(cfg->Database.Path, "");  // no database section: run without a database
  // A root without a name is numbered by its position, counting from one.
  EXPECT_EQ(cfg->Roots[0].Name, "root-1");
  EXPECT_EQ(cfg->Scanner.MaxDepth, 2);
  EXPECT_THAT(cfg->Scanner.IgnoreDirs,
              ElementsAre("node_modules", ".venv", "venv", "vendor", "target", "dist", "build", ".cache"));
  EXPECT_EQ(cfg->Monitoring.RefreshSeconds, 10);
  EXPECT_TRUE(cfg->Monitoring.Watch) << "the live catalogue is on unless turned off";
  EXPECT_TRUE(cfg->Launchers.VSCode.Enabled);
  EXPECT_EQ(cfg->Launchers.VSCode.Command, "code");
  EXPECT_TRUE(cfg->Launchers.Sublime.Enabled);
  EXPECT_EQ(cfg->Launchers.Sublime.Command, "subl");
  EXPECT_TRUE(cfg->Launchers.Terminal.Enabled);
  // Unlike the two editors, the terminal and the explorer have no default command: they are
  // enabled with an empty one.
  EXPECT_EQ(cfg->Launchers.Terminal.Command, "");
  EXPECT_TRUE(cfg->Launchers.Explorer.Enabled);
  EXPECT_EQ(cfg->Launchers.Explorer.Command, "");
}

// A key with nothing after it, "~" and "null" all count as absent, so the defaults apply just as
// for a minimal file. Unknown keys are skipped at the top level and inside sections and roots.
TEST(Load, IgnoresUnknownKeysAndNullValues) {
  TempDir tmp;
  auto cfg = loadText(tmp, R"(
version: 3
server:
  listen:
  tls: {cert: x}
database: ~
roots:
  - path: /srv/work
    colour: red
scanner:
  ignore_dirs:
  max_depth: null
launchers:
  vscode:
  unknown_editor: {command: vim}
)");
  ASSERT_TRUE(cfg.has_value()) << cfg.error().Message();
  EXPECT_EQ(cfg->Server.Listen, "127.0.0.1:8799");
  EXPECT_EQ(cfg->Database.Path, "");
  EXPECT_EQ(cfg->Scanner.MaxDepth, 2);
  EXPECT_EQ(cfg->Scanner.IgnoreDirs.size(), 8u);
  EXPECT_EQ(cfg->Launchers.VSCode.Command, "code");
}

// YAML would read 8080 and 2024 as integers, but a text field takes them as written. The reverse
// does not hold: a quoted '5' for max_depth is a parse error, as the failure cases show.
TEST(Load, ScalarsOfAnyKindAreTextForTextFields) {
  TempDir tmp;
  auto cfg = loadText(tmp, "server: {listen: 8080}\nroots: [{name: 2024, path: /srv/x}]\n");
  ASSERT_TRUE(cfg.has_value()) << cfg.error().Message();
  EXPECT_EQ(cfg->Server.Listen, "8080");
  EXPECT_EQ(cfg->Roots[0].Name, "2024");
}

// Zero and negative numbers get the default, while 1 is the smallest value kept. In the last row
// 99999999999 does not fit an int and is cut to the largest one, 2147483647; its absent
// refresh_seconds becomes 10.
TEST(Load, NumericDefaultsReplaceZeroAndNegativeValues) {
  struct Case {
    const char* yaml;
    int max_depth;
    int refresh_seconds;
  } cases[] = {
      {"scanner: {max_depth: 0}\nmonitoring: {refresh_seconds: 0}", 2, 10},
      {"scanner: {max_depth: -3}\nmonitoring: {refresh_seconds: -1}", 2, 10},
      {"scanner: {max_depth: 1}\nmonitoring: {refresh_seconds: 1}", 1, 1},
      {"scanner: {max_depth: +7}\nmonitoring: {refresh_seconds: 5}", 7, 5},
      {"scanner: {max_depth: 99999999999}", 2147483647, 10},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    // Every text needs a root, or the load would fail before the numbers could be compared.
    auto cfg = loadText(tmp, std::string(c.yaml) + "\nroots: [{path: /srv}]\n");
    ASSERT_TRUE(cfg.has_value()) << c.yaml << ": " << cfg.error().Message();
    EXPECT_EQ(cfg->Scanner.MaxDepth, c.max_depth) << c.yaml;
    EXPECT_EQ(cfg->Monitoring.RefreshSeconds, c.refresh_seconds) << c.yaml;
  }
}

// An empty list cannot switch ignoring off, as it brings back the eight defaults. A list with
// entries replaces them and is not added to them, so "tmp" ends up alone.
TEST(Load, IgnoreDirsReplaceTheDefaultsOnlyWhenNotEmpty) {
  TempDir tmp;
  auto empty = loadText(tmp, "scanner: {ignore_dirs: []}\nroots: [{path: /srv}]\n");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->Scanner.IgnoreDirs.size(), 8u);
  EXPECT_EQ(empty->Scanner.IgnoreDirs.front(), "node_modules");

  auto own = loadText(tmp, "scanner: {ignore_dirs: [tmp]}\nroots: [{path: /srv}]\n");
  ASSERT_TRUE(own.has_value());
  EXPECT_THAT(own->Scanner.IgnoreDirs, ElementsAre("tmp"));
}

// Only an empty listen address gets the default; blanks are not trimmed. A launcher command
// differs, because there blanks count as empty.
TEST(Load, ListenOfBlanksIsKept) {
  TempDir tmp;
  auto cfg = loadText(tmp, "server: {listen: ' '}\nroots: [{path: /srv}]\n");
  ASSERT_TRUE(cfg.has_value());
  EXPECT_EQ(cfg->Server.Listen, " ");
}

// The command decides first: if it is empty or blank, the default "code" is filled in and the
// launcher is enabled whatever the flag says. With a command of its own the flag counts as
// written, so "{command: codium}" alone comes out disabled.
TEST(Load, EditorLaunchersCanOnlyBeDisabledWithACommand) {
  struct Case {
    const char* section;
    bool enabled;
    const char* command;
  } cases[] = {
      {"{enabled: false}", true, "code"},
      {"{enabled: false, command: '  '}", true, "code"},
      {"{enabled: false, command: code -n}", false, "code -n"},
      {"{enabled: true}", true, "code"},
      {"{enabled: true, command: codium}", true, "codium"},
      {"{command: codium}", false, "codium"},  // an absent flag reads as false
      {"{enabled: no, command: codium}", false, "codium"},
      {"{enabled: yes}", true, "code"},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    auto cfg = loadText(tmp, std::string("launchers: {vscode: ") + c.section + "}\nroots: [{path: /srv}]\n");
    ASSERT_TRUE(cfg.has_value()) << c.section << ": " << cfg.error().Message();
    EXPECT_EQ(cfg->Launchers.VSCode.Enabled, c.enabled) << c.section;
    EXPECT_EQ(cfg->Launchers.VSCode.Command, c.command) << c.section;
  }
}

// The flag is ignored for these two, with a command (terminal) and without one (explorer). Sublime
// has the same flag and a command, and is disabled, which shows the difference.
TEST(Load, TerminalAndExplorerAreAlwaysEnabled) {
  TempDir tmp;
  auto cfg = loadText(tmp, R"(
launchers:
  terminal: {enabled: false, command: wt.exe}
  explorer: {enabled: false}
  sublime: {enabled: false, command: subl}
roots: [{path: /srv}]
)");
  ASSERT_TRUE(cfg.has_value());
  EXPECT_TRUE(cfg->Launchers.Terminal.Enabled);
  EXPECT_EQ(cfg->Launchers.Terminal.Command, "wt.exe");
  EXPECT_TRUE(cfg->Launchers.Explorer.Enabled);
  EXPECT_FALSE(cfg->Launchers.Sublime.Enabled);
}

TEST(Load, TildeRootIsTheHomeDirectory) {
  // Fixes the home directory, so the expected paths do not depend on the user running the test.
  ScopedEnv home(kHomeVariable, Abs("/home/ada"));
  TempDir tmp;
  // The third path shows that cleaning follows the expansion: "~//src/../x/" loses the doubled
  // slash, "src/.." cancels out and the trailing slash goes, leaving "x" under the home directory.
  auto cfg = loadText(tmp, "roots:\n  - path: ~/dev\n  - path: '~'\n  - path: ~//src/../x/\n");
  ASSERT_TRUE(cfg.has_value()) << cfg.error().Message();
  ASSERT_EQ(cfg->Roots.size(), 3u);
  EXPECT_EQ(cfg->Roots[0].Name, "root-1");
  EXPECT_EQ(cfg->Roots[0].Path, Abs("/home/ada/dev"));
  EXPECT_EQ(cfg->Roots[1].Name, "root-2");
  EXPECT_EQ(cfg->Roots[1].Path, Abs("/home/ada"));
  EXPECT_EQ(cfg->Roots[2].Path, Abs("/home/ada/x"));
}

TEST(Load, RelativePathsAreJoinedToTheConfigDirectory) {
  // Set so that an expansion of "$HOME" or "~user" would show up in the results as /home/ada.
  ScopedEnv home(kHomeVariable, Abs("/home/ada"));
  TempDir tmp;
  // The file lies one level down in etc, so that "../elsewhere" leaves its directory and ends up
  // directly under tmp.
  auto cfg = Load(tmp.WriteFile("etc/config.yaml", R"(
database: {path: data/app.db}
roots:
  - path: projects
  - path: ../elsewhere
  - path: ~user/dev
  - path: $HOME/dev
  - path: ~\dev
)"));
  ASSERT_TRUE(cfg.has_value()) << cfg.error().Message();
  const std::string etc = tmp.Path("etc");
  EXPECT_EQ(cfg->Database.Path, path::Join(etc, "data/app.db"));
  EXPECT_EQ(cfg->Roots[0].Path, path::Join(etc, "projects"));
  EXPECT_EQ(cfg->Roots[1].Path, tmp.Path("elsewhere"));
  EXPECT_EQ(cfg->Roots[2].Path, path::Join(etc, "~user/dev"));  // only "~" and "~/" are special
  EXPECT_EQ(cfg->Roots[3].Path, path::Join(etc, "$HOME/dev"));  // no environment expansion
  // A backslash after the tilde does not make it the home directory, so the text is joined like
  // any other relative path.
  EXPECT_EQ(cfg->Roots[4].Path, path::Join(etc, "~\\dev"));
  // The pages name the file when a setting in it is wrong.
  EXPECT_EQ(cfg->File, path::Join(etc, "config.yaml"));
}

// The name has no directory part to put in front, so the paths stay relative: "./work/" is only
// cleaned to "work", and File keeps the name as given.
TEST(Load, BareFileNameGivesPathsRelativeToTheWorkingDirectory) {
  TempDir tmp;
  tmp.WriteFile("config.yaml", "database: {path: data/app.db}\nroots: [{path: ./work/}]\n");
  // Declared after tmp, so the working directory is changed back before the temporary directory is
  // destroyed.
  ScopedCwd cwd(tmp.path());
  auto cfg = Load("config.yaml");
  ASSERT_TRUE(cfg.has_value()) << cfg.error().Message();
  EXPECT_EQ(cfg->Database.Path, path::Clean("data/app.db"));
  EXPECT_EQ(cfg->Roots[0].Path, "work");
  EXPECT_EQ(cfg->File, "config.yaml");
}

// Two identical roots are accepted with the blanks in their names, and the missing directory goes
// unnoticed because loading does not look for it on disk.
TEST(Load, RootsNeitherTrimmedNorUniqueNorRequiredToExist) {
  TempDir tmp;
  auto cfg = loadText(tmp, R"(
roots:
  - {name: ' a ', path: /does/not/exist}
  - {name: ' a ', path: /does/not/exist}
)");
  ASSERT_TRUE(cfg.has_value());
  EXPECT_EQ(cfg->Roots[0].Name, " a ");
  EXPECT_EQ(cfg->Roots[1].Name, " a ");
}

TEST(Load, DriveLetterPathsAreKeptAsDrivePaths) {
  // Where drive letters exist such a path is absolute; where they do not, it is still
  // cleaned, not glued under the config dir.
  TempDir tmp;
  // In single quotes YAML keeps each backslash, so the database path really holds a doubled one,
  // which is collapsed like the doubled slash in the first root. The case of the drive letter is
  // kept: "c:" does not become "C:".
  auto cfg = loadText(tmp, R"(
database: {path: 'D:\data\\app.db'}
roots:
  - path: C:/Projects//web/
  - path: 'c:\Projects\web\'
)");
  ASSERT_TRUE(cfg.has_value()) << cfg.error().Message();
  EXPECT_EQ(cfg->Roots[0].Path, path::Clean("C:/Projects/web"));
  EXPECT_EQ(cfg->Roots[1].Path, path::Clean("c:/Projects/web"));
  EXPECT_EQ(cfg->Database.Path, path::Clean("D:/data/app.db"));
}

// Computes the expected path from the real executable, so it holds wherever the tests are built.
TEST(DefaultPath, IsConfigYamlBesideTheExecutable) {
  auto exe = platform::ExecutablePath();
  ASSERT_TRUE(exe.has_value());
  EXPECT_EQ(DefaultPath(), path::Join(path::Dir(*exe), "config.yaml"));
}

// Uses the inner function because it takes the executable's path as an argument. A blank path, an
// empty one and a failed lookup all give the bare file name.
TEST(DefaultPath, FallsBackToTheWorkingDirectory) {
  EXPECT_EQ(internal::defaultPath(Abs("/opt/orvane/orvane")), Abs("/opt/orvane/config.yaml"));
  EXPECT_EQ(internal::defaultPath(std::string(" \t")), "config.yaml");
  EXPECT_EQ(internal::defaultPath(std::string()), "config.yaml");
  EXPECT_EQ(internal::defaultPath(Fail("readlink /proc/self/exe: No such file or directory")), "config.yaml");
}

// The empty path is replaced before the file is read, so the message quotes the default path and
// not an empty string.
TEST(Load, EmptyPathLooksBesideTheExecutable) {
  auto cfg = Load("");
  ASSERT_FALSE(cfg.has_value());  // no config.yaml beside the test binary
  EXPECT_THAT(cfg.error().Message(), StartsWith("read config " + Quote(DefaultPath()) + ": "));
}

// --- Failures -------------------------------------------------------------------------

TEST(LoadErrors, MissingFile) {
  TempDir tmp;
  const std::string missing = tmp.Path("missing.yaml");
  auto cfg = Load(missing);
  ASSERT_FALSE(cfg.has_value());
  EXPECT_THAT(cfg.error().Message(), StartsWith("read config " + Quote(missing) + ": "));
  EXPECT_THAT(cfg.error().Message(), HasSubstr("No such file or directory"));
  // The error's kind survives the "read config" prefix, so callers can tell a missing file from
  // other failures without searching the text.
  EXPECT_TRUE(cfg.error().Is(ErrorKind::NotFound));
}

TEST(LoadErrors, UnreadableFile) {
  TempDir tmp;
  // A directory bearing the file's name exists but cannot be read as text, and that holds whatever
  // permissions the test runs with.
  const std::string dir = tmp.MakeDir("config.yaml");
  auto cfg = Load(dir);
  ASSERT_FALSE(cfg.has_value());
  EXPECT_THAT(cfg.error().Message(), StartsWith("read config " + Quote(dir) + ": "));
}

TEST(LoadErrors, MessageQuotesThePathGoStyle) {
  TempDir tmp;
  const std::string odd = tmp.Path("tab\there.yaml");
  auto cfg = Load(odd);
  ASSERT_FALSE(cfg.has_value());
  // The tab in the file name appears as a backslash and a "t", so the message stays on one line.
  EXPECT_THAT(cfg.error().Message(), HasSubstr("tab\\there.yaml\": "));
}

// Most of these texts also lack a usable root, yet each must give the parse error: decoding comes
// before the check on the roots and ends the load.
TEST(LoadErrors, TextThatIsNotAValidRecord) {
  const char* cases[] = {
      "roots: [a",                       // not YAML
      "roots:\n  - path: x\n   bad: [",  // not YAML
      "just some words",                 // a scalar document
      "- roots\n- more\n",               // a list document
      "scanner: {max_depth: abc}",       // text for an integer
      "scanner: {max_depth: '5'}",       // quoted text for an integer
      "scanner: {max_depth: 2.5}",       // not an integer
      "scanner: {max_depth: [1]}",       // a list for an integer
      "monitoring: {refresh_seconds: {a: 1}}",
      "scanner: {ignore_dirs: {a: b}}",  // a mapping for a list
      "scanner: {ignore_dirs: tmp}",     // a scalar for a list
      "scanner: {ignore_dirs: [[a]]}",   // a list for a text
      "roots: /srv",                     // a scalar for the list of roots
      "roots: {path: /srv}",             // a mapping for the list of roots
      "roots: [/srv]",                   // a scalar for a root
      "roots: [{path: [a]}]",            // a list for a text
      "server: [a]",                     // a list for a section
      "server: {listen: {host: x}}",     // a mapping for a text
      "launchers: {vscode: {enabled: maybe}}",
      "launchers: {vscode: {enabled: 'true'}}",
      "launchers: {vscode: {enabled: 1}}",
      "launchers: {terminal: off}",
      "roots: [{path: /a}]\nroots: [{path: /b}]",                    // a key given twice
      "roots: [{path: /a}]\nserver: {listen: \"127.0.0.1:8799\n\n",  // a quote never closed
      "roots:\n  - path: \"/srv\n  - path: /b\n",                    // ... swallowing the rest
  };
  for (const char* yaml : cases) {
    TempDir tmp;
    const std::string file = tmp.WriteFile("config.yaml", yaml);
    auto cfg = Load(file);
    ASSERT_FALSE(cfg.has_value()) << yaml;
    EXPECT_THAT(cfg.error().Message(), StartsWith("parse config " + Quote(file) + ": ")) << yaml;
    EXPECT_TRUE(cfg.error().Is(ErrorKind::Parse)) << yaml;
  }
}

TEST(LoadErrors, ParseErrorNamesTheFieldAndLine) {
  TempDir tmp;
  const std::string file = tmp.WriteFile("config.yaml", "roots: [{path: /a}]\nscanner:\n  max_depth: deep\n");
  auto cfg = Load(file);
  ASSERT_FALSE(cfg.has_value());
  // Both positions count from one. In the third line two blanks, "max_depth:" and one more blank
  // take up 13 columns, so "deep" starts at column 14.
  EXPECT_EQ(cfg.error().Message(),
            "parse config " + Quote(file) +
                ": yaml-cpp: error at line 3, column 14: scanner.max_depth: cannot decode "
                "\"deep\" as an integer");
}

// All of these decode without an error: an empty, commented-out or null document gives an empty
// record, just like an empty list. The message is compared whole, since this check adds no file
// name.
TEST(LoadErrors, RootsAreRequired) {
  const char* cases[] = {"", "# only a comment\n", "---\n", "~\n", "roots: []\n", "server: {listen: ':1'}\n"};
  for (const char* yaml : cases) {
    TempDir tmp;
    auto cfg = loadText(tmp, yaml);
    ASSERT_FALSE(cfg.has_value()) << yaml;
    EXPECT_EQ(cfg.error().Message(), "config requires at least one root") << yaml;
  }
}

// Names are filled in before the paths are checked, so a nameless second root is reported as
// "root-2", even when it is null. The first root without a path ends the check: in the fourth row
// only "web" is named. The last row shows the name being quoted with its tab escaped.
TEST(LoadErrors, RootWithoutPathIsNamedInTheMessage) {
  struct Case {
    const char* yaml;
    const char* message;
  } cases[] = {
      {"roots: [{path: /a}, {}]", "root \"root-2\" has empty path"},
      {"roots: [{path: /a}, ~]", "root \"root-2\" has empty path"},
      {"roots: [{name: web}]", "root \"web\" has empty path"},
      {"roots: [{name: web, path: ''}, {}]", "root \"web\" has empty path"},
      {"roots: [{name: \"we\\tb\"}]", "root \"we\\tb\" has empty path"},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    auto cfg = loadText(tmp, c.yaml);
    ASSERT_FALSE(cfg.has_value()) << c.yaml;
    EXPECT_EQ(cfg.error().Message(), c.message) << c.yaml;
  }
}

}  // namespace
}  // namespace orvane::config
