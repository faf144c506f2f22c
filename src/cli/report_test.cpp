/*
 * Builds project records by hand and compares the report block made from them, so neither git nor
 * a file system is involved. The first test fixes the layout of whole blocks, including the lines
 * that change or vanish when a fact is absent. The other two put bytes into names, paths, branches
 * and subjects that must come out escaped, next to text that must pass unchanged.
 */
#include "cli/report.h"

#include <gtest/gtest.h>

namespace orvane::cli {
namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A text that does
// not parse fails the test, and the zero time lets it run on.
Time At(std::string_view text) {
  auto t = ParseRFC3339(text);
  EXPECT_TRUE(t) << text;
  return t.value_or(Time{});
}

project::Project Base() {
  project::Project p;
  p.Name = "api";
  p.PrimaryType = "go";
  p.Path = "/work/api";
  return p;
}

TEST(FormatReportBlockTest, WritesOneLinePerFact) {
  struct Case {
    std::string name;
    project::Project project;
    std::string block;
  };
  std::vector<Case> cases;

  project::Project committed = Base();
  // The values are positional: repository flag, branch, dirty, ahead, behind, hash, subject, time.
  // Ahead 2 and behind 1 differ so that swapping them would show.
  committed.Git = {true, "main", true, 2, 1, "abc", "Fix the parser", At("2024-03-14T08:05:33+01:00")};
  committed.TodoPath = "/work/api/TODO.md";
  cases.push_back({"repository with a commit in its own offset", committed,
                   "api [go]\n"
                   "  path: /work/api\n"
                   "  git: branch=main dirty=true ahead=2 behind=1\n"
                   "  last commit: Fix the parser (2024-03-14T08:05:33+01:00)\n"
                   "  todo: /work/api/TODO.md\n"});

  project::Project utc = Base();
  utc.Git = {true, "dev", false, 0, 0, "def", "Start", At("2024-01-02T01:04:05Z")};
  cases.push_back({"commit written in UTC", utc,
                   "api [go]\n"
                   "  path: /work/api\n"
                   "  git: branch=dev dirty=false ahead=0 behind=0\n"
                   "  last commit: Start (2024-01-02T01:04:05Z)\n"
                   "  todo: missing (/work/api/.orvane/todo.md)\n"});

  project::Project west = Base();
  // A negative offset with half an hour checks that the sign and the minutes both survive
  // formatting.
  west.Git = {true, "main", false, 0, 0, "fed", "West", At("2024-02-21T10:00:00-05:30")};
  cases.push_back({"negative offset", west,
                   "api [go]\n"
                   "  path: /work/api\n"
                   "  git: branch=main dirty=false ahead=0 behind=0\n"
                   "  last commit: West (2024-02-21T10:00:00-05:30)\n"
                   "  todo: missing (/work/api/.orvane/todo.md)\n"});

  project::Project no_commits = Base();
  // Hash and time stay unset, which is what leaves out the "last commit" line; the git line is
  // still written.
  no_commits.Git.IsRepo = true;
  no_commits.Git.Branch = "main";
  cases.push_back({"repository without commits", no_commits,
                   "api [go]\n"
                   "  path: /work/api\n"
                   "  git: branch=main dirty=false ahead=0 behind=0\n"
                   "  todo: missing (/work/api/.orvane/todo.md)\n"});

  project::Project plain = Base();
  // An empty type keeps its brackets, so the heading reads "api []".
  plain.PrimaryType = "";
  cases.push_back({"outside git, empty type", plain,
                   "api []\n"
                   "  path: /work/api\n"
                   "  git: no repository\n"
                   "  todo: missing (/work/api/.orvane/todo.md)\n"});

  for (const Case& c : cases) EXPECT_EQ(FormatReportBlock(c.project), c.block) << c.name;
}

// git gives paths and branch names as stored: a byte that is no UTF-8 (a Latin-1 "Ä",
// a cut sequence) is written as "\\xNN", next to valid text that stays as it is.
TEST(FormatReportBlockTest, BytesThatAreNoUtf8AreShownEscaped) {
  project::Project p = Base();
  p.Path = "/work/\xc4nderung";
  // The branch ends in the first two bytes of a three-byte character, and each is escaped on its
  // own. The subject's literal is split after \xdf because the following "e" is a hex digit and
  // would be read as part of the escape.
  p.Git = {true,
           "f\xfcr-\xe6\x97",
           false,
           0,
           0,
           "abc",
           "Stra\xdf"
           "e \xe6\x97\xa5 \x1b",
           At("2024-01-02T01:04:05Z")};
  const std::string block = FormatReportBlock(p);
  EXPECT_NE(block.find("  path: /work/\\xc4nderung\n"), std::string::npos) << block;
  EXPECT_NE(block.find("  git: branch=f\\xfcr-\\xe6\\x97 dirty=false"), std::string::npos) << block;
  // One subject takes both routes: the stray \xdf is escaped as a broken byte, the complete
  // character after it stays, and the valid but unprintable \x1b is escaped as a control
  // character.
  EXPECT_NE(block.find("  last commit: Stra\\xdfe \xe6\x97\xa5 \\x1b (2024-"), std::string::npos) << block;
}

// Names and subjects are chosen by whoever made the folder or the commit: what would
// steer the terminal or forge a report line is shown escaped, everything else as it is.
TEST(FormatReportBlockTest, ControlsAndDirectionOverridesAreShownEscaped) {
  project::Project p = Base();
  p.Name = "evil\x1b]0;owned\x07name";
  // The line break and the text after it imitate a git line of the report; the expected block
  // keeps them on the path line.
  p.Path =
      "/work/line\n  git: branch=forged\xe2\x80\xae"
      "gpj.exe";
  p.Git = {true, "main", false, 0, 0, "abc", "subject \x1b[2J\x9b", At("2024-01-02T01:04:05Z")};
  p.TodoPath = "/work/\x7ftodo.md";
  EXPECT_EQ(FormatReportBlock(p),
            "evil\\x1b]0;owned\\aname [go]\n"
            "  path: /work/line\\n  git: branch=forged\\u202egpj.exe\n"
            "  git: branch=main dirty=false ahead=0 behind=0\n"
            "  last commit: subject \\x1b[2J\\x9b (2024-01-02T01:04:05Z)\n"
            "  todo: /work/\\x7ftodo.md\n");

  // Letters beyond ASCII pass unchanged, and so does a backslash already in the text: it is not
  // doubled.
  project::Project fine = Base();
  fine.Name = "Straße 日本 \\n";
  fine.Path = "/work/Straße 日本 \\n";
  EXPECT_EQ(FormatReportBlock(fine),
            "Straße 日本 \\n [go]\n"
            "  path: /work/Straße 日本 \\n\n"
            "  git: no repository\n"
            "  todo: missing (/work/Straße 日本 \\n/.orvane/todo.md)\n");
}

}  // namespace
}  // namespace orvane::cli
