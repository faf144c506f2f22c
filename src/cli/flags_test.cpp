/*
 * Checks the option parser and its usage text against a one-option set, without starting the
 * program. Most cases sit in tables: each row's arguments are parsed into a newly built set, then
 * the outcome is compared along with what that outcome promises, the value and leftover arguments
 * on success or the message on an error.
 */
#include "cli/flags.h"

#include <gtest/gtest.h>

namespace orvane::cli {
namespace {

OptionSet ScanSet() { return OptionSet{"scan", {TextOption{"config", "Path to config file", ""}}}; }

TEST(ParseOptionsTest, AcceptsEveryWayOfWritingTheOption) {
  struct Case {
    std::vector<std::string> args;
    std::string config;
    std::vector<std::string> rest;
  };
  const Case cases[] = {
      {{}, "", {}},
      {{"-config", "a.yaml"}, "a.yaml", {}},
      {{"--config", "a.yaml"}, "a.yaml", {}},
      {{"-config=a.yaml"}, "a.yaml", {}},
      {{"--config=a.yaml"}, "a.yaml", {}},
      {{"-config="}, "", {}},
      {{"-config=a=b.yaml"}, "a=b.yaml", {}},
      {{"-config", "-x"}, "-x", {}},  // the next argument is the value, whatever it looks like
      {{"-config", "a", "-config", "b"}, "b", {}},
      // Parsing stops at the first argument that is not an option.
      {{"extra", "-config", "a"}, "", {"extra", "-config", "a"}},
      {{"-config", "a", "extra", "-x"}, "a", {"extra", "-x"}},
      {{"-", "-config", "a"}, "", {"-", "-config", "a"}},
      {{"--", "-config", "a"}, "", {"-config", "a"}},
  };
  for (const Case& c : cases) {
    // ParseOptions writes into the set, so each row needs its own. With a shared one the "b" of
    // the repeated option would still be there for the next row, which expects an empty value.
    OptionSet set = ScanSet();
    ParseResult result = ParseOptions(set, c.args);
    EXPECT_EQ(result.outcome, ParseOutcome::kOk) << ::testing::PrintToString(c.args);
    EXPECT_EQ(set.Value("config"), c.config) << ::testing::PrintToString(c.args);
    EXPECT_EQ(result.rest, c.rest) << ::testing::PrintToString(c.args);
  }
}

// The set declares neither h nor help, so the parser itself has to know them. A value attached as
// in "-help=x" changes nothing, and an option parsed before "-h" does not hide it.
TEST(ParseOptionsTest, HelpIsAskedForWithHOrHelp) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-h"}, {"--h"}, {"-help"}, {"--help"}, {"-config", "a", "-h"}, {"-help=x"}}) {
    OptionSet set = ScanSet();
    EXPECT_EQ(ParseOptions(set, args).outcome, ParseOutcome::kHelp) << ::testing::PrintToString(args);
  }
}

TEST(ParseOptionsTest, RefusesUnknownMalformedAndIncompleteOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // An unknown option is named with one dash and without its value, so "--nope=1" gives "-nope",
  // while a malformed argument is quoted whole. Names are case-sensitive: "-Config" is not
  // "-config".
  const Case cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--nope=1"}, "flag provided but not defined: -nope"},
      {{"-Config", "a"}, "flag provided but not defined: -Config"},
      {{"-config"}, "flag needs an argument: -config"},
      {{"---config=a"}, "bad flag syntax: ---config=a"},
      {{"-=a"}, "bad flag syntax: -=a"},
      {{"--=a"}, "bad flag syntax: --=a"},
  };
  for (const Case& c : cases) {
    OptionSet set = ScanSet();
    ParseResult result = ParseOptions(set, c.args);
    EXPECT_EQ(result.outcome, ParseOutcome::kError) << ::testing::PrintToString(c.args);
    EXPECT_EQ(result.message, c.message);
  }
}

TEST(UsageTest, NamesTheCommandAndDescribesEachOption) {
  EXPECT_EQ(Usage(ScanSet()), "Usage of scan:\n  -config string\n    \tPath to config file\n");
}

}  // namespace
}  // namespace orvane::cli
