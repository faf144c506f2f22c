// The parts of child processes that are plain text rules, the same on every platform:
// the Windows command line, the child's environment, the PATH search, the output pump's
// end.
#include "platform/process_internal.h"

#include <gtest/gtest.h>

#include <cwctype>

namespace orvane::platform::internal {
namespace {

TEST(WindowsCommandLineTest, QuotesSoThatEveryArgumentComesBackUnchanged) {
  struct Case {
    std::string arg;
    std::string quoted;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir\\", "C:\\dir\\"},              // no quotes needed: backslashes literal
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},  // before the closing quote: doubled
      {"a\\\"b", "\"a\\\\\\\"b\""},            // backslash before a quote: doubled, plus one
      {"ünïcode ✓", "\"ünïcode ✓\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quoteWindowsArgument(c.arg), c.quoted) << c.arg;

  auto line = windowsCommandLine({"C:\\Program Files\\Git\\cmd\\git.exe", "log", "-n", "1", "a b"}, false);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(*line, "\"C:\\Program Files\\Git\\cmd\\git.exe\" log -n 1 \"a b\"");
}

TEST(WindowsCommandLineTest, BatchFilesGetEveryArgumentQuotedAndRefuseWhatCmdWouldRead) {
  auto line = windowsCommandLine({"tool.cmd", "a&b", "c|d", "plain"}, true);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(*line, "tool.cmd \"a&b\" \"c|d\" \"plain\"");

  for (const std::string bad : {"100%", "say \"x\"", "line\r\nbreak", "a\nb"}) {
    auto refused = windowsCommandLine({"tool.bat", bad}, true);
    ASSERT_FALSE(refused.has_value()) << bad;
    EXPECT_TRUE(refused.error().Is(ErrorKind::StartError));
    EXPECT_EQ(refused.error().Message().rfind("exec: \"tool.bat\": argument ", 0), 0u)
        << refused.error().Message();
    EXPECT_TRUE(refused.error().Message().ends_with(" cannot be passed safely to a batch file"));
  }
  // The same characters are fine for a program that is not a batch file.
  EXPECT_TRUE(windowsCommandLine({"tool.exe", "100%"}, false).has_value());
}

std::string lowerAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(ChildEnvironmentTest, OverridesSetReplaceAndRemove) {
  const std::vector<std::string> inherited = {"PATH=/bin", "HOME=/home/u", "LANG=C", "=C:=C:\\dir"};
  childEnvironment<std::string> env(inherited, {"HOME=/tmp/h", "LANG", "NEW=1", "NEW=2"});
  EXPECT_TRUE(env.custom());
  EXPECT_EQ(env.entries(), (std::vector<std::string>{"PATH=/bin", "=C:=C:\\dir", "HOME=/tmp/h", "NEW=2"}));
  EXPECT_EQ(env.Get("HOME"), "/tmp/h");
  EXPECT_EQ(env.Get("LANG"), std::nullopt);
  EXPECT_EQ(env.Get("NEW"), "2");           // a later override of a name replaces the earlier one
  EXPECT_EQ(env.Get("=C:"), std::nullopt);  // a shell's drive entry is no variable

  childEnvironment<std::string> untouched(inherited, {});
  EXPECT_FALSE(untouched.custom());
  EXPECT_EQ(untouched.Get("PATH"), "/bin");

  // Exact names on POSIX, names without regard to case on Windows.
  childEnvironment<std::string> exact(inherited, {"path=/usr/bin"});
  EXPECT_EQ(exact.Get("PATH"), "/bin");
  childEnvironment<std::string> folded(inherited, {"path=/usr/bin"}, lowerAscii);
  EXPECT_EQ(folded.Get("PATH"), "/usr/bin");
  EXPECT_EQ(folded.entries().size(), inherited.size());
}

TEST(SearchPathTest, FindsTheFirstProgramAndRefusesOneRelativeToTheWorkingFolder) {
  std::vector<std::string> looked_at;
  auto rules_for = [&](const std::vector<std::string>& programs) {
    return pathSearch{
        .list_separator = ':',
        .empty_entry_is_cwd = true,
        .variable = "$PATH",
        .find = [&looked_at, programs](const std::string& dir,
                                       const std::string& file) -> std::optional<std::string> {
          std::string candidate = dir + "/" + file;
          looked_at.push_back(candidate);
          for (const std::string& p : programs) {
            if (p == candidate) return candidate;
          }
          return std::nullopt;
        },
        .is_absolute = [](const std::string& p) { return !p.empty() && p[0] == '/'; },
    };
  };

  auto found = searchPath("go", "/a:/b:/c", rules_for({"/b/go", "/c/go"}));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, "/b/go");
  EXPECT_EQ(looked_at, (std::vector<std::string>{"/a/go", "/b/go"}));

  auto missing = searchPath("go", "/a", rules_for({}));
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().Is(ErrorKind::StartError));
  EXPECT_EQ(missing.error().Message(), "exec: \"go\": executable file not found in $PATH");
  EXPECT_EQ(searchPath("go", "", rules_for({})).error().Message(),
            "exec: \"go\": executable file not found in $PATH");

  // An empty entry is the working folder, whose programs are refused.
  looked_at.clear();
  auto relative = searchPath("go", "/a::/c", rules_for({"./go", "/c/go"}));
  ASSERT_FALSE(relative.has_value());
  EXPECT_EQ(relative.error().Message(),
            "exec: \"go\": cannot run executable found relative to current directory");
  EXPECT_EQ(looked_at, (std::vector<std::string>{"/a/go", "./go"}));
}

TEST(PumpStateTest, DoneOnlyOnceTheChildHasExitedAndItsOutputEndedOrTheDelayPassed) {
  const Clock::time_point t0{};
  pumpState running;
  EXPECT_FALSE(running.done(t0));
  EXPECT_EQ(running.nextWait(t0, kTick, std::chrono::milliseconds(5)), kTick);

  pumpState exited;
  exited.markExited(t0);
  EXPECT_FALSE(exited.done(t0 + kWaitDelay / 2));  // something still holds the output
  EXPECT_TRUE(exited.done(t0 + kWaitDelay));
  EXPECT_EQ(
      exited.nextWait(t0 + kWaitDelay - std::chrono::milliseconds(3), kTick, std::chrono::milliseconds(5)),
      std::chrono::milliseconds(3));
  EXPECT_EQ(exited.nextWait(t0 + 2 * kWaitDelay, kTick, std::chrono::milliseconds(5)),
            Clock::duration::zero());

  pumpState ended = exited;
  ended.eof = true;
  EXPECT_TRUE(ended.done(t0));

  pumpState killed;
  killed.killed = true;
  EXPECT_FALSE(killed.done(t0));  // a kill is done only once the exit is seen
  EXPECT_EQ(killed.nextWait(t0, kTick, std::chrono::milliseconds(5)), std::chrono::milliseconds(5));
  killed.markExited(t0);
  EXPECT_TRUE(killed.done(t0));
}

}  // namespace
}  // namespace orvane::platform::internal
