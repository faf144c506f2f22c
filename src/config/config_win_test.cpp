// Loading on Windows: drive letters, backslashes, the user profile as home directory,
// and the configuration file beside orvane.exe.
#include "config/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "base/path.h"
#include "base/quote.h"
#include "fake_program.h"
#include "platform/system.h"
#include "temp_dir.h"

namespace orvane::config {
namespace {

using ::testing::StartsWith;
using orvane::testing::ScopedEnv;
using orvane::testing::TempDir;

// Single-quoted YAML keeps backslashes as written, so the doubled one in the database path reaches
// the path rules and is collapsed there. The drive letter keeps its case: C: and c: both come back
// as given.
TEST(LoadOnWindows, DrivePathsAreCleanedWithBackslashes) {
  TempDir tmp;
  auto cfg = Load(tmp.WriteFile("config.yaml", R"(
database: {path: 'D:\data\\app.db'}
roots:
  - path: C:/Projects//web/
  - path: 'c:\Projects\web\'
  - path: '\\server\share\projekte\..\code'
)"));
  ASSERT_TRUE(cfg.has_value()) << cfg.error().Message();
  EXPECT_EQ(cfg->Roots[0].Path, "C:\\Projects\\web");
  EXPECT_EQ(cfg->Roots[1].Path, "c:\\Projects\\web");
  // A UNC path has no colon in second place, so it is not taken for a drive path. It counts as
  // absolute instead, and cleaning lets ".." remove projekte but leaves server and share alone.
  EXPECT_EQ(cfg->Roots[2].Path, "\\\\server\\share\\code");
  EXPECT_EQ(cfg->Database.Path, "D:\\data\\app.db");
}

TEST(LoadOnWindows, TildeIsTheUserProfile) {
  ScopedEnv profile("USERPROFILE", "C:\\Users\\Jürgen");
  TempDir tmp;
  // The lone tilde has to be quoted, because a plain ~ is null in YAML and would leave the root's
  // path empty.
  auto cfg = Load(tmp.WriteFile("config.yaml", "roots:\n  - path: ~/dev\n  - path: '~'\n  - path: ~\\dev\n"));
  ASSERT_TRUE(cfg.has_value()) << cfg.error().Message();
  EXPECT_EQ(cfg->Roots[0].Name, "root-1");
  EXPECT_EQ(cfg->Roots[0].Path, "C:\\Users\\Jürgen\\dev");
  EXPECT_EQ(cfg->Roots[1].Path, "C:\\Users\\Jürgen");
  // Only a forward slash after the tilde is special.
  EXPECT_EQ(cfg->Roots[2].Path, tmp.path() + "\\~\\dev");
}

TEST(LoadOnWindows, WithoutUserProfileATildeRootFails) {
  ScopedEnv profile("USERPROFILE", std::nullopt);
  TempDir tmp;
  auto cfg = Load(tmp.WriteFile("config.yaml", "roots:\n  - {name: home, path: ~/dev}\n"));
  ASSERT_FALSE(cfg.has_value());
  // Each layer puts its own step in front: applyDefaults names the root, expandPath the home
  // lookup, and the last part comes from the lookup itself.
  EXPECT_EQ(cfg.error().Message(),
            "resolve root \"home\" path: determine home directory: %userprofile% is not defined");
}

TEST(LoadOnWindows, RelativeDatabasePathIsJoinedToTheConfigFolder) {
  TempDir tmp;
  auto cfg = Load(tmp.path() + "/cfg/../cfg/config.yaml");
  ASSERT_FALSE(cfg.has_value());  // no file yet: the path is only quoted
  tmp.WriteFile("cfg/config.yaml", "database: {path: data/app.db}\nroots: [{path: projekte}]\n");
  // The base for relative paths is the directory of the path given to Load, not the working
  // directory.
  cfg = Load(tmp.Path("cfg\\config.yaml"));
  ASSERT_TRUE(cfg.has_value()) << cfg.error().Message();
  EXPECT_EQ(cfg->Database.Path, tmp.path() + "\\cfg\\data\\app.db");
  EXPECT_EQ(cfg->Roots[0].Path, tmp.path() + "\\cfg\\projekte");
}

TEST(LoadOnWindows, UmlautsInThePathOfTheFile) {
  TempDir tmp;
  // The drive check looks at the first three bytes only, so UTF-8 further along does not affect
  // it.
  const std::string file = tmp.WriteFile("Übersicht\\config.yaml", "roots: [{path: 'C:\\Entwürfe'}]\n");
  auto cfg = Load(file);
  ASSERT_TRUE(cfg.has_value()) << cfg.error().Message();
  EXPECT_EQ(cfg->Roots[0].Path, "C:\\Entwürfe");
}

TEST(LoadOnWindows, DefaultIsConfigYamlBesideTheExecutable) {
  auto exe = platform::ExecutablePath();
  ASSERT_TRUE(exe.has_value());
  EXPECT_EQ(DefaultPath(), path::Dir(*exe) + "\\config.yaml");
  auto cfg = Load("");
  ASSERT_FALSE(cfg.has_value());  // no config.yaml beside the test program
  // Only the prefix is compared, since the text after it is the reason the read failed.
  EXPECT_THAT(cfg.error().Message(), StartsWith("read config " + Quote(DefaultPath()) + ": "));
}

}  // namespace
}  // namespace orvane::config
