/*
 * Checks error wrapping, the TRY macros and the ways a Context ends. Small helper functions give
 * the macros a function to return from, since both leave the enclosing function on failure.
 */
#include "base/error.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "base/context.h"

namespace orvane {
namespace {

Result<int> Half(int v) {
  if (v % 2 != 0) return Fail("odd value", ErrorKind::Invalid);
  return v / 2;
}

// Only the second step adds context, so the message shows which one failed: 3 fails at once with
// the bare text, while 6 halves to 3 and then fails with the prefix.
Result<int> Quarter(int v) {
  int h = TRY(Half(v));
  return TRY_WRAP(Half(h), "second half");
}

// TRY stands as a plain statement here and carries the error from a Result<int> into a Status.
Status CheckEven(int v) {
  TRY(Half(v));
  return Ok();
}

TEST(Error, WrapKeepsTheCauseInspectable) {
  Error start("exec: \"git\": executable file not found in $PATH", ErrorKind::StartError);
  Error wrapped = Error::Wrap("git status", start);
  EXPECT_EQ(wrapped.Message(), "git status: exec: \"git\": executable file not found in $PATH");
  EXPECT_TRUE(wrapped.Is(ErrorKind::StartError));
  EXPECT_FALSE(wrapped.Is(ErrorKind::ExitError));
  ASSERT_NE(wrapped.Cause(), nullptr);
  EXPECT_EQ(wrapped.Cause()->Message(), start.Message());

  Error custom =
      Error::WithCause("git status: exit status 128: fatal", Error("exit status 128", ErrorKind::ExitError));
  EXPECT_TRUE(custom.Is(ErrorKind::ExitError));
}

TEST(Error, FromErrnoUsesThePlatformText) {
  Error e = Error::FromErrno("open", "/nope", ENOENT);
  EXPECT_EQ(e.Message(), "open /nope: No such file or directory");
  EXPECT_TRUE(e.Is(ErrorKind::NotFound));
  // The wrapper's own errno is 0, so this passes only if Errno() looks into the cause.
  EXPECT_EQ(Error::Wrap("read config", e).Errno(), ENOENT);
}

TEST(Error, TryReturnsEarlyAndYieldsValues) {
  EXPECT_EQ(Quarter(8).value(), 2);
  EXPECT_EQ(Quarter(3).error().Message(), "odd value");
  EXPECT_EQ(Quarter(6).error().Message(), "second half: odd value");
  EXPECT_TRUE(CheckEven(4).has_value());
  EXPECT_FALSE(CheckEven(5).has_value());
}

TEST(Context, EndsByDeadlineCancelOrParent) {
  Context bg = Context::Background();
  EXPECT_FALSE(bg.Done());
  bg.Cancel();  // the root never ends
  EXPECT_FALSE(bg.Done());

  Context parent = bg.WithCancel();
  Context child = parent.WithTimeout(std::chrono::hours(1));
  EXPECT_FALSE(child.Done());
  EXPECT_TRUE(child.Deadline().has_value());
  // The child has an hour left and was not cancelled itself, so its end can only come from the
  // parent.
  parent.Cancel();
  EXPECT_TRUE(child.Done());
  EXPECT_EQ(child.Err().error().Message(), "context canceled");
  EXPECT_TRUE(child.Err().error().Is(ErrorKind::Canceled));

  // A negative timeout puts the deadline in the past, so the test need not sleep.
  Context expired = bg.WithTimeout(std::chrono::milliseconds(-1));
  EXPECT_EQ(expired.Err().error().Message(), "context deadline exceeded");
}

}  // namespace
}  // namespace orvane
