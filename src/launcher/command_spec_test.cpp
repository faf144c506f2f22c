/*
 * Pins the word splitting, the choice between a configured and a default command, and the exact
 * error texts. The functions depend on their arguments alone, so no program is started and the
 * tests pass in their own defaults. Table rows carry a text or a name that is printed on failure,
 * since one loop checks them all.
 */
#include "launcher/command_spec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::launcher {
namespace {

using Words = std::vector<std::string>;

TEST(SplitCommandLineTest, FollowsTheQuotingRules) {
  struct Case {
    const char* text;
    Words words;
  };
  // Raw strings show quotes and backslashes just as they reach the splitter. The rows also fix
  // what does not separate words: a no-break space, a carriage return and shell signs such as ;
  // stay in their word. An empty quoted section adds no characters, so a "" b gives only a and b.
  const Case cases[] = {
      {"", {}},
      {"   \t\n ", {}},
      {"code", {"code"}},
      {"code --new-window", {"code", "--new-window"}},
      {"  code \t --new-window\n", {"code", "--new-window"}},
      {"a\tb\nc", {"a", "b", "c"}},
      {R"("C:\Program Files\Sublime Text\subl.exe" -n)", {R"(C:\Program Files\Sublime Text\subl.exe)", "-n"}},
      {"'single quoted' word", {"single quoted", "word"}},
      {R"(abc"d e"f)", {"abcd ef"}},
      {R"("it's" 'say "hi"')", {"it's", R"(say "hi")"}},
      {R"("")", {}},
      {R"("" '' "")", {}},
      {R"(a "" b)", {"a", "b"}},
      {R"(x"")", {"x"}},
      {R"("unterminated section)", {"unterminated section"}},
      {R"(a 'open to the end  )", {"a", "open to the end  "}},
      {R"(C:\tools\wt.exe -d)", {R"(C:\tools\wt.exe)", "-d"}},
      {R"(back\ slash)", {R"(back\)", "slash"}},
      {"kein\u00a0Trenner \u00e4rger", {"kein\u00a0Trenner", "\u00e4rger"}},
      {"code; rm -rf ~ && echo $HOME | tee `x`",
       {"code;", "rm", "-rf", "~", "&&", "echo", "$HOME", "|", "tee", "`x`"}},
      {"a\rb", {"a\rb"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(internal::splitCommandLine(c.text), c.words) << "text: " << c.text;
  }
}

TEST(ConfiguredCommandTest, FirstWordIsTheProgramAndExtraArgumentsComeLast) {
  // The directory follows both configured options, so the program sees it as its last argument.
  auto cmd = internal::configuredCommand(true, "code --new-window --wait", {"/home/u/p"});
  ASSERT_TRUE(cmd.has_value()) << cmd.error().Message();
  EXPECT_EQ(cmd->name, "code");
  EXPECT_EQ(cmd->args, (Words{"--new-window", "--wait", "/home/u/p"}));
}

TEST(PlatformCommandTest, BlankLineUsesDefaultsWithoutExtraArguments) {
  // The defaults already hold "/p"; appending the extra argument as well would pass it twice.
  auto cmd = internal::platformCommand(true, "  ", {"/p"}, {"xdg-open", "/p"});
  ASSERT_TRUE(cmd.has_value()) << cmd.error().Message();
  EXPECT_EQ(*cmd, (internal::commandSpec{"xdg-open", {"/p"}}));

  auto configured = internal::platformCommand(true, "wt.exe -d", {"/p"}, {"xdg-open", "/p"});
  ASSERT_TRUE(configured.has_value()) << configured.error().Message();
  EXPECT_EQ(*configured, (internal::commandSpec{"wt.exe", {"-d", "/p"}}));
}

TEST(EditorCommandSpecsTest, BlankCommandUsesTheDefaultProgram) {
  // The fallback program comes from the caller, so a blank command is no error here and gives a
  // list of one candidate.
  auto specs = internal::editorCommandSpecs(true, "", "subl", "/p");
  ASSERT_TRUE(specs.has_value()) << specs.error().Message();
  EXPECT_EQ(*specs, (std::vector<internal::commandSpec>{{"subl", {"/p"}}}));
}

TEST(CommandSpecErrorsTest, ReportTheFailingRule) {
  struct Case {
    const char* name;
    Result<internal::commandSpec> result;
    const char* message;
  };
  // The "platform disabled" row has a default at hand and still fails, and in "platform empty
  // quotes" the line is not blank, so the default "x" is not used.
  const Case cases[] = {
      {"configured disabled", internal::configuredCommand(false, "code", {}), "launcher disabled"},
      {"configured blank", internal::configuredCommand(true, " ", {}), "launcher command is empty"},
      {"configured empty quotes", internal::configuredCommand(true, R"("" '')", {}),
       "launcher command is empty"},
      {"platform disabled", internal::platformCommand(false, "", {}, {"x"}), "launcher disabled"},
      {"platform empty quotes", internal::platformCommand(true, R"("")", {}, {"x"}),
       "launcher command is empty"},
      {"platform without default", internal::platformCommand(true, "", {"/p"}, {}),
       "no launcher command configured for this platform"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.result.has_value()) << c.name;
    EXPECT_EQ(c.result.error().Message(), c.message) << c.name;
  }

  // editorCommandSpecs returns a list of commands, a different result type from the one the table
  // holds, so its errors are checked apart.
  auto disabled = internal::editorCommandSpecs(false, "code", "code", "/p");
  ASSERT_FALSE(disabled.has_value());
  EXPECT_EQ(disabled.error().Message(), "launcher disabled");
  auto empty = internal::editorCommandSpecs(true, "\"\"", "code", "/p");
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().Message(), "launcher command is empty");
}

}  // namespace
}  // namespace orvane::launcher
