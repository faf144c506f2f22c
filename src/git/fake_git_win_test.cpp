// The git client on Windows against a fake git.exe: the command it runs and how its
// output and failures are read.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fake_program.h"
#include "git/git.h"
#include "temp_dir.h"

namespace orvane::git {
namespace {

using orvane::testing::FakeProgram;
using orvane::testing::ScopedEnv;
using orvane::testing::TempDir;

TEST(FakeGit, LogIsParsedFromGitsOutput) {
  TempDir tmp;
  // git log -z: NUL between the fields and between the commits.
  using namespace std::string_literals;
  // The s suffix keeps the whole length; a plain literal would end at the first NUL. The literal
  // is also split after the "\0" before each date, because "\0" followed directly by "2024" would
  // be read as the octal escape \020 and then "24".
  FakeProgram git("git",
                  "record\n"
                  "echo 0123456789abcdef0123456789abcdef01234567\0Übersicht: erste Zeile\0"
                  "2024-01-02T03:04:05+02:00\0"
                  "fedcba9876543210fedcba9876543210fedcba98\0zweite\0"
                  "2023-12-31T23:59:59Z"s);
  ScopedEnv path("PATH", git.PathWithFake());
  auto got = Client{}.Log(Context::Background(), tmp.path(), 5);
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].Hash, "0123456789abcdef0123456789abcdef01234567");
  EXPECT_EQ((*got)[0].Subject, "Übersicht: erste Zeile");
  // 03:04:05 at +02:00 is 01:04:05 UTC; the offset is kept beside it as 2 * 3600 = 7200 seconds.
  EXPECT_EQ((*got)[0].Committed.unix_seconds, 1704157445);
  EXPECT_EQ((*got)[0].Committed.offset_seconds, 7200);
  EXPECT_EQ((*got)[1].Subject, "zweite");
  ASSERT_EQ(git.Calls().size(), 1u);
  const std::vector<std::string>& args = git.Calls()[0];
  ASSERT_FALSE(args.empty());
  // The position is left open because the runner's global options come before the command.
  EXPECT_NE(std::find(args.begin(), args.end(), "log"), args.end());
}

TEST(FakeGit, FailuresCarryGitsMessage) {
  TempDir tmp;
  FakeProgram git("git", "echoerr fatal: broken\nexit 129");
  ScopedEnv path("PATH", git.PathWithFake());
  auto got = Client{}.Branches(Context::Background(), tmp.path());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().Message(), "git branch list: exit status 129: fatal: broken");

  // The output has no NUL, so it is a single non-empty field, not a multiple of three. The
  // parser's error is returned without the "git log" label.
  FakeProgram garbage("git", "echo garbage");
  ScopedEnv garbage_path("PATH", garbage.PathWithFake());
  auto log = Client{}.Log(Context::Background(), tmp.path(), 5);
  ASSERT_FALSE(log.has_value());
  EXPECT_EQ(log.error().Message(), "invalid commit line");
}

TEST(FakeGit, MissingGitIsNamedWithTheWindowsSearchPath) {
  TempDir tmp;
  ScopedEnv path("PATH", tmp.path());
  auto got = Client{}.Log(Context::Background(), tmp.path(), 5);
  ASSERT_FALSE(got.has_value());
  // A failed start is no ExitError, so Log reports it instead of giving an empty list. The
  // variable is written the Windows way, %PATH%.
  EXPECT_EQ(got.error().Message(), "git log: exec: \"git\": executable file not found in %PATH%");
}

}  // namespace
}  // namespace orvane::git
