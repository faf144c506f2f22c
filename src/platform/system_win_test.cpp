/*
 * Checks the executable path, home folder and environment on Windows, using non-ASCII values to
 * exercise the conversion from UTF-16 to UTF-8.
 */
#include "platform/system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fake_program.h"

namespace orvane::platform {
namespace {

using testing::ScopedEnv;

TEST(System, ExecutablePathIsThisTestProgramOnADrive) {
  auto exe = ExecutablePath();
  ASSERT_TRUE(exe.has_value());
  ASSERT_GE(exe->size(), 3u);
  EXPECT_EQ((*exe)[1], ':');
  EXPECT_TRUE(exe->ends_with("orvane_platform_tests.exe")) << *exe;
}

TEST(System, HomeIsTheUserProfile) {
  {
    ScopedEnv profile("USERPROFILE", "C:\\Users\\Jürgen");
    EXPECT_EQ(HomeDir().value(), "C:\\Users\\Jürgen");
  }
  // Without the variable the size query returns 0, which takes HomeDir to its failure.
  ScopedEnv none("USERPROFILE", std::nullopt);
  auto missing = HomeDir();
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(), "%userprofile% is not defined");
}

TEST(System, EnvironmentEntriesHoldTheProcessVariables) {
  ScopedEnv var("ORVANE_ENV_PROBE", "wert-ä");
  const auto entries = EnvironmentEntries();
  // Comparing the whole entry checks name, separator and converted value together.
  EXPECT_NE(std::find(entries.begin(), entries.end(), "ORVANE_ENV_PROBE=wert-ä"), entries.end());
  // The shell's per-drive folders ("=C:=C:\dir") are not variables.
  for (const std::string& e : entries) EXPECT_NE(e.front(), '=') << e;
}

}  // namespace
}  // namespace orvane::platform
