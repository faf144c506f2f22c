/*
 * Checks the executable path and both sources of the home directory, changing HOME for the process
 * and putting it back at the end.
 */
#include "platform/system.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace orvane::platform {
namespace {

TEST(System, ExecutablePathNamesThisTestBinary) {
  auto exe = ExecutablePath();
  ASSERT_TRUE(exe.has_value());
  EXPECT_EQ(exe->front(), '/');
  EXPECT_NE(exe->find("orvane_platform_tests"), std::string::npos);
}

TEST(System, HomeComesFromHomeThenThePasswordDatabase) {
  const char* saved = std::getenv("HOME");
  // Copied before setenv, which may invalidate the pointer from getenv.
  std::string old = saved ? saved : "";
  setenv("HOME", "/tmp/some-home", 1);
  EXPECT_EQ(HomeDir().value(), "/tmp/some-home");
  // Set but empty must count as unset.
  setenv("HOME", "", 1);
  auto fallback = HomeDir();
  ASSERT_TRUE(fallback.has_value());  // the test user has a passwd entry
  EXPECT_FALSE(fallback->empty());
  if (saved) setenv("HOME", old.c_str(), 1);
  else unsetenv("HOME");
}

}  // namespace
}  // namespace orvane::platform
