/*
 * Checks path translation, path expansion and the defaults step with the rule set passed in
 * explicitly, so Windows and POSIX results can both be tested on one machine. Most tests run a
 * table of inputs and expected texts. Tests that expand a tilde first set the home directory
 * through ScopedHome, because expandPath takes it from the platform and not from the rule set.
 */
#include "config/paths.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "config/defaults.h"
#include "fake_program.h"

namespace orvane::config::internal {
namespace {

// Sets the home directory for one test: HOME, and USERPROFILE, where Windows keeps it.
class ScopedHome {
 public:
  // Both variables get the same value, so a test need not know which of them the host reads.
  explicit ScopedHome(const char* value) : home_("HOME", value), profile_("USERPROFILE", value) {}

 private:
  orvane::testing::ScopedEnv home_;
  orvane::testing::ScopedEnv profile_;
};

TEST(TranslateWindowsPath, RecognisesDrivePathsOnly) {
  struct Case {
    const char* in;
    std::optional<std::string> windows;  // nullopt: not a drive path
    std::optional<std::string> posix;
  } cases[] = {
      {"c:/work//dev/", "c:\\work\\dev", "c:/work/dev"},
      {"C:/Projects//web/", "C:\\Projects\\web", "C:/Projects/web"},
      {"c:\\Projects\\web\\", "c:\\Projects\\web", "c:/Projects/web"},
      {"z:\\a\\..\\b", "z:\\b", "z:/b"},
      {"C:\\", "C:\\", "C:"},               // the POSIX rules know no volume name: a trailing slash goes
      {"C:", std::nullopt, std::nullopt},   // two characters do not qualify
      {"C:x", std::nullopt, std::nullopt},  // no separator after the colon
      {"1:/x", std::nullopt, std::nullopt},
      {"\xc3\xa4:/x", std::nullopt, std::nullopt},
      {"/c:/x", std::nullopt, std::nullopt},
      {"\\\\server\\share\\x", std::nullopt, std::nullopt},
      {"~/dev", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Comparing optionals covers both outcomes: a refused input must give nullopt, an accepted one
    // the exact text. "1:/x" fails the letter test, and the two-byte UTF-8 letter puts its second
    // byte where the colon should be.
    EXPECT_EQ(translateWindowsPath(c.in, kWindowsPaths), c.windows) << c.in;
    EXPECT_EQ(translateWindowsPath(c.in, kPosixPaths), c.posix) << c.in;
  }
}

TEST(ExpandPath, WindowsRules) {
  // Must stay in scope while the table runs, as the two tilde rows look up the home directory on
  // each call.
  ScopedHome home("C:\\Users\\ada");
  struct Case {
    const char* in;
    const char* base;
    const char* out;
  } cases[] = {
      {"", "D:\\cfg", ""},
      {"C:/Projects//web/", "D:\\cfg", "C:\\Projects\\web"},
      {"c:\\Projects\\web\\", "D:\\cfg", "c:\\Projects\\web"},
      {"data/app.db", "D:\\cfg", "D:\\cfg\\data\\app.db"},
      {"data/app.db", ".", "data\\app.db"},
      {"~/dev", "D:\\cfg", "C:\\Users\\ada\\dev"},
      {"~", "D:\\cfg", "C:\\Users\\ada"},
      {"~\\dev", "D:\\cfg", "D:\\cfg\\~\\dev"},
      {"\\\\nas\\share\\x\\", "D:\\cfg", "\\\\nas\\share\\x"},
      {"%USERPROFILE%\\dev", "D:\\cfg", "D:\\cfg\\%USERPROFILE%\\dev"},
  };
  for (const Case& c : cases) {
    // Only "~" and "~/" are expanded. "~\dev" and "%USERPROFILE%\dev" are ordinary relative names
    // and land under the base, while a relative base such as "." gives a relative result.
    auto got = expandPath(c.in, c.base, kWindowsPaths);
    ASSERT_TRUE(got.has_value()) << c.in;
    EXPECT_EQ(*got, c.out) << c.in << " in " << c.base;
  }
}

TEST(ExpandPath, PosixRules) {
  // The trailing slash is deliberate: "~" yields the home value as it is, and the cleaning of
  // absolute paths then trims it to the expected text.
  ScopedHome home("/home/ada/");
  struct Case {
    const char* in;
    const char* base;
    const char* out;
  } cases[] = {
      {"", "/etc", ""},
      {"/srv//work/", "/etc", "/srv/work"},
      {"work/../play", "/etc/orvane", "/etc/orvane/play"},
      {"data/app.db", ".", "data/app.db"},
      {"~/dev", "/etc", "/home/ada/dev"},
      {"~", "/etc", "/home/ada"},
      {"~\\dev", "/etc", "/etc/~\\dev"},
      {"C:/work//dev/", "/etc", "C:/work/dev"},  // a drive path is never joined
  };
  for (const Case& c : cases) {
    // The base is ignored for absolute, drive and home paths; "work/../play" shows that joining
    // also cleans, giving /etc/orvane/play.
    auto got = expandPath(c.in, c.base, kPosixPaths);
    ASSERT_TRUE(got.has_value()) << c.in;
    EXPECT_EQ(*got, c.out) << c.in << " in " << c.base;
  }
}

TEST(ApplyDefaults, ResolvesPathsAgainstTheConfigDirectoryWithWindowsRules) {
  ScopedHome home("C:\\Users\\ada");
  Config cfg;
  cfg.Database.Path = "data/app.db";
  // Each entry is name, then path. The middle root has a name to show that a given name is kept.
  cfg.Roots = {{"", "~/dev"}, {"web", "C:/Projects//web/"}, {"", "~\\dev"}};
  ASSERT_TRUE(applyDefaults(cfg, "D:\\cfg", kWindowsPaths).has_value());
  EXPECT_EQ(cfg.Database.Path, "D:\\cfg\\data\\app.db");
  EXPECT_EQ(cfg.Roots[0].Name, "root-1");
  EXPECT_EQ(cfg.Roots[0].Path, "C:\\Users\\ada\\dev");
  EXPECT_EQ(cfg.Roots[1].Path, "C:\\Projects\\web");
  // The number is the position in the list, not a count of unnamed roots, so the third root is
  // "root-3" although only one before it was unnamed.
  EXPECT_EQ(cfg.Roots[2].Name, "root-3");
  EXPECT_EQ(cfg.Roots[2].Path, "D:\\cfg\\~\\dev");

  Config bare;
  bare.Database.Path = "data/app.db";
  // A root is needed even though only the database path is of interest, since a config without
  // roots is refused.
  bare.Roots = {{"", "."}};
  ASSERT_TRUE(applyDefaults(bare, ".", kWindowsPaths).has_value());
  // With "." as base the path stays relative to the working directory and only its separators
  // change.
  EXPECT_EQ(bare.Database.Path, "data\\app.db");
}

TEST(ApplyDefaults, FirstFailingRootEndsTheWork) {
  Config cfg;
  // The first root resolves, the second is named and then refused for its empty path, and the
  // third would fail in the same way if it were reached.
  cfg.Roots = {{"", "/a"}, {"", ""}, {"", ""}};
  auto status = applyDefaults(cfg, "/etc", kPosixPaths);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().Message(), "root \"root-2\" has empty path");
  EXPECT_EQ(cfg.Roots[2].Name, "");  // never looked at
}

// Trimming only decides whether a command is blank. A command with other text keeps its
// surrounding spaces, as " codium " shows, and keeps its enabled flag either way.
TEST(ApplyLauncherDefault, BlankCommandAlwaysMeansEnabledDefault) {
  struct Case {
    LauncherConfig in;
    LauncherConfig out;
  } cases[] = {
      {{false, ""}, {true, "code"}},
      {{false, " \t"}, {true, "code"}},
      {{true, ""}, {true, "code"}},
      {{false, "codium"}, {false, "codium"}},
      {{true, " codium "}, {true, " codium "}},
  };
  for (const Case& c : cases) {
    // Works on a copy, so the failure text can still show the original command.
    LauncherConfig l = c.in;
    applyLauncherDefault(l, "code");
    EXPECT_EQ(l.Enabled, c.out.Enabled) << c.in.Command;
    EXPECT_EQ(l.Command, c.out.Command) << c.in.Command;
  }
}

}  // namespace
}  // namespace orvane::config::internal
