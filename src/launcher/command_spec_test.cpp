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
  const Case cases[] = {
      {"", {}},
      {"   \t\n ", {}},
      {"code", {"code"}},
      {"code --new-window", {"code", "--new-window"}},
      {"  code \t --new-window\n", {"code", "--new-window"}},
      {"a\tb\nc", {"a", "b", "c"}},
      {R"("C:\Program Files\Sublime Text\subl.exe" -n)",
       {R"(C:\Program Files\Sublime Text\subl.exe)", "-n"}},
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
    EXPECT_EQ(splitCommandLine(c.text), c.words) << "text: " << c.text;
  }
}

TEST(ConfiguredCommandTest, FirstWordIsTheProgramAndExtraArgumentsComeLast) {
  auto cmd = configuredCommand(true, "code --new-window --wait", {"/home/u/p"});
  ASSERT_TRUE(cmd.has_value()) << cmd.error().Message();
  EXPECT_EQ(cmd->name, "code");
  EXPECT_EQ(cmd->args, (Words{"--new-window", "--wait", "/home/u/p"}));
}

TEST(PlatformCommandTest, BlankLineUsesDefaultsWithoutExtraArguments) {
  auto cmd = platformCommand(true, "  ", {"/p"}, {"xdg-open", "/p"});
  ASSERT_TRUE(cmd.has_value()) << cmd.error().Message();
  EXPECT_EQ(*cmd, (commandSpec{"xdg-open", {"/p"}}));

  auto configured = platformCommand(true, "wt.exe -d", {"/p"}, {"xdg-open", "/p"});
  ASSERT_TRUE(configured.has_value()) << configured.error().Message();
  EXPECT_EQ(*configured, (commandSpec{"wt.exe", {"-d", "/p"}}));
}

TEST(EditorCommandSpecsTest, BlankCommandUsesTheDefaultProgram) {
  auto specs = editorCommandSpecs(true, "", "subl", "/p");
  ASSERT_TRUE(specs.has_value()) << specs.error().Message();
  EXPECT_EQ(*specs, (std::vector<commandSpec>{{"subl", {"/p"}}}));
}

TEST(CommandSpecErrorsTest, ReportTheFailingRule) {
  struct Case {
    const char* name;
    Result<commandSpec> result;
    const char* message;
  };
  const Case cases[] = {
      {"configured disabled", configuredCommand(false, "code", {}), "launcher disabled"},
      {"configured blank", configuredCommand(true, " ", {}), "launcher command is empty"},
      {"configured empty quotes", configuredCommand(true, R"("" '')", {}), "launcher command is empty"},
      {"platform disabled", platformCommand(false, "", {}, {"x"}), "launcher disabled"},
      {"platform empty quotes", platformCommand(true, R"("")", {}, {"x"}), "launcher command is empty"},
      {"platform without default", platformCommand(true, "", {"/p"}, {}),
       "no launcher command configured for this platform"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.result.has_value()) << c.name;
    EXPECT_EQ(c.result.error().Message(), c.message) << c.name;
  }

  auto disabled = editorCommandSpecs(false, "code", "code", "/p");
  ASSERT_FALSE(disabled.has_value());
  EXPECT_EQ(disabled.error().Message(), "launcher disabled");
  auto empty = editorCommandSpecs(true, "\"\"", "code", "/p");
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().Message(), "launcher command is empty");
}

}  // namespace
}  // namespace orvane::launcher
