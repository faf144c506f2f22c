/*
 * Runs tables of input and expected text through both rule sets, calling the posix and windows
 * namespaces directly so that either can be checked on any host. The cases concentrate on roots,
 * volumes and ".." elements, where the two sets differ or a result could change its meaning.
 */
#include "base/path.h"

#include <gtest/gtest.h>

namespace orvane::path {
namespace {

struct CleanCase {
  const char* in;
  const char* want;
};

// In "a/../.." the first ".." removes "a" and the second has nothing left to remove, so it stays.
// At a root it is dropped instead, as in "/../a". A backslash is an ordinary character here, so
// "a\b" is a single element.
TEST(PathPosix, CleanIsTheShortestLexicalEquivalent) {
  const CleanCase cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//", "/"},
      {"abc", "abc"},
      {"abc/", "abc"},
      {"a//b", "a/b"},
      {"a/./b", "a/b"},
      {"a/b/..", "a"},
      {"a/../..", ".."},
      {"../../a", "../../a"},
      {"/../a", "/a"},
      {"/a/b/../../..", "/"},
      {"a/b/../c/./d/", "a/c/d"},
      {"./", "."},
      {"..", ".."},
      {"/home/u/dev//", "/home/u/dev"},
      {"a\\b", "a\\b"},
  };
  for (const auto& c : cases) EXPECT_EQ(posix::Clean(c.in), c.want) << c.in;
}

// "C:..\a" is relative to the drive's current directory and must keep its "..", while "C:\..\a" is
// rooted and loses it. The bare UNC share must come back without an added ".".
TEST(PathWindows, CleanKeepsVolumesAndWritesBackslashes) {
  const CleanCase cases[] = {
      {"C:/Projects//web/", "C:\\Projects\\web"},
      {"c:\\Projects\\web\\", "c:\\Projects\\web"},
      {"C:\\dev\\app", "C:\\dev\\app"},
      {"C:/dev//app/", "C:\\dev\\app"},
      {"C:", "C:."},
      {"C:\\", "C:\\"},
      {"C:..\\a", "C:..\\a"},
      {"C:\\..\\a", "C:\\a"},
      {"\\\\host\\share", "\\\\host\\share"},
      {"//host/share/x/../y", "\\\\host\\share\\y"},
      {"a/b\\..\\c", "a\\c"},
      {"", "."},
      {"\\", "\\"},
      {"data/app.db", "data\\app.db"},
  };
  for (const auto& c : cases) EXPECT_EQ(windows::Clean(c.in), c.want) << c.in;
}

// Found by fuzzing: "a/../c:" cleaned to "c:", a drive-relative path that cleaned again
// to "c:.", so a relative path turned into one on another drive.
TEST(PathWindows, CleanNeverTurnsARelativePathIntoADrive) {
  // The last two inputs have a colon in third place, which is no drive, so they must not gain the
  // ".\" prefix.
  const CleanCase cases[] = {
      {"a/../c:", ".\\c:"}, {"a\\..\\c:\\x", ".\\c:\\x"}, {".\\c:", ".\\c:"}, {"./c:x/../d:", ".\\d:"},
      {"ab:c", "ab:c"},     {"a/../ab:c", "ab:c"},
  };
  for (const auto& c : cases) {
    std::string once = windows::Clean(c.in);
    EXPECT_EQ(once, c.want) << c.in;
    // Cleaning must be idempotent, or a path cleaned twice could point elsewhere.
    EXPECT_EQ(windows::Clean(once), once) << c.in;
    EXPECT_FALSE(windows::VolumeNameLen(once) > 0) << c.in;
  }
}

TEST(PathPosix, JoinSkipsEmptyElementsAndCleans) {
  EXPECT_EQ(posix::Join({"/root", "group", "app"}), "/root/group/app");
  EXPECT_EQ(posix::Join({"/root/", "", "app/"}), "/root/app");
  EXPECT_EQ(posix::Join({"", ""}), "");
  EXPECT_EQ(posix::Join({".", "data/app.db"}), "data/app.db");
  // The ".." in a later element cancels an earlier one, because cleaning runs on the joined text.
  EXPECT_EQ(posix::Join({"a", "../b"}), "b");
  // This goes through the variadic overload, which mixes string types and follows the host's
  // rules; the expected text is the POSIX form.
  EXPECT_EQ(Join("/x", std::string("y"), "z"), "/x/y/z");
}

TEST(PathWindows, JoinUsesBackslashes) {
  EXPECT_EQ(windows::Join({"D:/cfg", "data/app.db"}), "D:\\cfg\\data\\app.db");
  EXPECT_EQ(windows::Join({"C:\\dev\\app", ".orvane", "todo.md"}), "C:\\dev\\app\\.orvane\\todo.md");
}

TEST(Path, IsAbsFollowsEachRuleSet) {
  EXPECT_TRUE(posix::IsAbs("/a"));
  EXPECT_FALSE(posix::IsAbs("a/b"));
  EXPECT_FALSE(posix::IsAbs("C:/a"));
  EXPECT_TRUE(windows::IsAbs("C:\\a"));
  EXPECT_TRUE(windows::IsAbs("c:/a"));
  EXPECT_FALSE(windows::IsAbs("C:a"));
  // A leading separator without a volume still depends on the current drive, so it is not
  // absolute.
  EXPECT_FALSE(windows::IsAbs("\\a"));
  EXPECT_TRUE(windows::IsAbs("\\\\host\\share\\a"));
}

TEST(Path, DirAndBase) {
  EXPECT_EQ(posix::Dir("/a/b/config.yaml"), "/a/b");
  EXPECT_EQ(posix::Dir("config.yaml"), ".");
  EXPECT_EQ(posix::Dir("/config.yaml"), "/");
  EXPECT_EQ(posix::Base("/a/b/"), "b");
  EXPECT_EQ(posix::Base("/"), "/");
  EXPECT_EQ(posix::Base(""), ".");
  EXPECT_EQ(windows::Dir("D:/cfg/config.yaml"), "D:\\cfg");
  // The separator after a share is its root, so it stays.
  EXPECT_EQ(windows::Dir("\\\\host\\share\\x"), "\\\\host\\share\\");
  EXPECT_EQ(windows::Base("C:\\dev\\app\\"), "app");
  EXPECT_EQ(windows::Base("C:\\"), "\\");
}

}  // namespace
}  // namespace orvane::path
