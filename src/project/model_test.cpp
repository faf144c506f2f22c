/*
 * Pins the identifiers and the derived views of a project record. The identifier tests compare
 * digests of differently written paths, since two spellings that clean to the same text must name
 * the same project. The remaining tests fill records in memory and check what is derived from
 * them, so the paths they hold need not exist. Expected strings are spelled out rather than taken
 * from the constants, so a changed level or label shows up here.
 */
#include "project/model.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/path.h"

namespace orvane::project {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(IDFromPath, IsTheSha1OfTheCleanedPathInLowerHex) {
  EXPECT_EQ(SHA1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(SHA1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // "abc" is already clean, so its identifier equals the plain digest above; this shows that
  // nothing but cleaning happens before hashing.
  EXPECT_EQ(IDFromPath("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(IDFromPath("/srv/dev/app"), SHA1Hex("/srv/dev/app"));
}

TEST(IDFromPath, SameWrittenFormGivesSameID) {
  // The doubled slash, the "." element and the trailing slash all disappear in cleaning.
  EXPECT_EQ(IDFromPath("/srv/dev/app"), IDFromPath("/srv//dev/./app/"));
  EXPECT_EQ(IDFromPath("/srv/dev/app"), IDFromPath("/srv/dev/x/../app"));
  EXPECT_NE(IDFromPath("/srv/dev/app"), IDFromPath("/srv/Dev/app"));  // no case folding
  EXPECT_NE(IDFromPath("/srv/dev/app"), IDFromPath("srv/dev/app"));   // not made absolute
  // An empty path cleans to ".", so its identifier is not the digest of the empty string checked
  // above.
  EXPECT_EQ(IDFromPath(""), SHA1Hex("."));
}

TEST(IDFromPath, WindowsPathsCleanToOneIdentifier) {
  // The identifier of a path cleaned with the Windows rules.
  auto windows_id = [](std::string_view p) { return SHA1Hex(path::windows::Clean(p)); };
  EXPECT_EQ(windows_id("C:\\dev\\app"), windows_id("C:/dev//app/"));
  EXPECT_NE(windows_id("C:\\dev\\app"), windows_id("C:\\Dev\\app"));
}

// The inputs mix an empty path, a root, non-ASCII bytes and a path that climbs above its start;
// the digest's length and alphabet must not depend on them.
TEST(IDFromPath, IsAlways40LowerHexDigits) {
  for (std::string_view p : {"", "/", "/a", "C:\\dev\\app", "/srv/\xc3\xa4pfel", "x/../../y"}) {
    const std::string id = IDFromPath(p);
    ASSERT_EQ(id.size(), 40u) << p;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << p;
  }
}

// Sets just the four inputs that health and warnings look at. The file paths matter only by being
// non-empty.
Project withSignals(bool is_repo, bool dirty, bool readme, bool todo) {
  Project p;
  p.Git.IsRepo = is_repo;
  p.Git.Dirty = dirty;
  if (readme) p.ReadmePath = "/srv/app/README.md";
  if (todo) p.TodoPath = "/srv/app/TODO.md";
  return p;
}

// Each row checks level, label and warnings of one record together, because Warnings repeats the
// conditions of Health instead of sharing them. Being outside git does not rule out "good": with
// both files present the level is the same as for a clean repository.
TEST(Health, LevelLabelAndWarnings) {
  struct Case {
    const char* what;
    Project project;
    const char* level;
    const char* label;
    std::vector<std::string> warnings;
  } cases[] = {
      {"nothing at all",
       withSignals(false, false, false, false),
       "muted",
       "Basic",
       {"README missing", "TODO missing"}},
      {"clean repository with both files", withSignals(true, false, true, true), "good", "Healthy", {}},
      {"repository without README",
       withSignals(true, false, false, true),
       "warning",
       "Needs attention",
       {"README missing"}},
      {"outside git, README only",
       withSignals(false, false, true, false),
       "warning",
       "Needs attention",
       {"TODO missing"}},
      {"outside git with both files", withSignals(false, false, true, true), "good", "Healthy", {}},
      {"dirty repository with both files",
       withSignals(true, true, true, true),
       "warning",
       "Needs attention",
       {"Uncommitted changes"}},
      {"dirty repository without files",
       withSignals(true, true, false, false),
       "warning",
       "Needs attention",
       {"Uncommitted changes", "README missing", "TODO missing"}},
      {"repository without files",
       withSignals(true, false, false, false),
       "warning",
       "Needs attention",
       {"README missing", "TODO missing"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.project.Health(), c.level) << c.what;
    EXPECT_EQ(c.project.HealthLabel(), c.label) << c.what;
    EXPECT_EQ(c.project.Warnings(), c.warnings) << c.what;
  }
}

TEST(Markers, CompareByteForByte) {
  Project p;
  p.Markers = {".git", "GO.MOD", ".mise.toml"};
  EXPECT_TRUE(p.HasMarker(".git"));
  // The stored marker is "GO.MOD", so the lower-case spelling must miss even where the file system
  // ignores case.
  EXPECT_FALSE(p.HasMarker("go.mod"));
  EXPECT_TRUE(p.HasMarker("GO.MOD"));
  EXPECT_FALSE(p.HasMarker(""));
  EXPECT_TRUE(p.HasMise());
}

TEST(Markers, DockerComposeFromFilesOrMarkers) {
  Project none;
  EXPECT_FALSE(none.HasDockerCompose());
  Project files;
  files.ComposeFiles = {"compose.yml"};
  EXPECT_TRUE(files.HasDockerCompose());
  Project classic;
  classic.Markers = {"docker-compose.yml"};
  EXPECT_TRUE(classic.HasDockerCompose());
  Project modern;
  modern.Markers = {"compose.yml"};
  EXPECT_TRUE(modern.HasDockerCompose());
  // A Dockerfile alone describes an image, not a compose setup, and must not count.
  Project dockerfile;
  dockerfile.Markers = {"Dockerfile"};
  EXPECT_FALSE(dockerfile.HasDockerCompose());
}

TEST(SummarySignals, InOrderAndOnlyWhenBacked) {
  Project p;
  EXPECT_THAT(p.SummarySignals(), IsEmpty());

  p.Markers = {".mise.toml"};
  EXPECT_THAT(p.SummarySignals(), IsEmpty());  // the marker alone, without tools

  p.MiseTools = {"node 20"};
  p.ComposeFiles = {"docker-compose.yml"};
  p.Ports = {3000};
  EXPECT_THAT(p.SummarySignals(), ElementsAre("mise", "docker", "ports"));

  // The other half of the condition: tools without the marker give no "mise" signal either.
  Project tools_without_marker;
  tools_without_marker.MiseTools = {"node 20"};
  EXPECT_THAT(tools_without_marker.SummarySignals(), IsEmpty());
}

}  // namespace
}  // namespace orvane::project
