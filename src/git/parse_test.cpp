// The parsers of git's status, log and branch output, and the branch-name rules, by tables of lines.
#include <gtest/gtest.h>

#include "base/time.h"
#include "git/git.h"
#include "git/internal.h"

namespace orvane::git {
namespace {

using internal::BranchHeader;

TEST(ParseBranchHeader, ReadsBranchAheadAndBehind) {
  struct Case {
    const char* line;
    BranchHeader want;
  };
  const Case cases[] = {
      {"## dev...origin/dev [ahead 2, behind 1]", {"dev", 2, 1}},
      {"## dev", {"dev", 0, 0}},
      {"## dev...origin/dev [gone]", {"dev", 0, 0}},
      {"## feature/x...origin/feature/x [behind 3]", {"feature/x", 0, 3}},
      {"## main...origin/main [ahead 12]", {"main", 12, 0}},
      {"## No commits yet on dev", {"dev", 0, 0}},
      {"## Initial commit on master", {"master", 0, 0}},
      {"## No commits yet on  spaced  ", {"spaced", 0, 0}},
      {"## HEAD (no branch)", {"(detached)", 0, 0}},
      {"## HEAD detached at 1a2b3c", {"(detached)", 0, 0}},
      {"## HEAD detached from origin/main", {"(detached)", 0, 0}},
      {"##", {"", 0, 0}},
      {"##    ", {"", 0, 0}},
      {"", {"", 0, 0}},
      {"main", {"main", 0, 0}},                      // no "##" at all
      {"## main extra words", {"main", 0, 0}},       // cut at the first blank
      {"## a...b [ahead x, behind 4]", {"a", 0, 4}},  // a count that is no number is 0
      {"## a...b [ahead -1]", {"a", -1, 0}},          // a sign is accepted
      {"##\tmain\t", {"main", 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(internal::parseBranchHeader(c.line), c.want) << c.line;
  }
}

TEST(ParseCounter, ReadsTheIntegerAfterTheKey) {
  struct Case {
    const char* text;
    const char* key;
    int64_t want;
  };
  const Case cases[] = {
      {"dev...origin/dev [ahead 2, behind 1]", "ahead ", 2},
      {"dev...origin/dev [ahead 2, behind 1]", "behind ", 1},
      {"dev...origin/dev [behind 30]", "behind ", 30},
      {"dev...origin/dev [behind 30]", "ahead ", 0},
      {"[ahead  7 ]", "ahead ", 7},
      {"[ahead +5]", "ahead ", 5},
      {"[ahead 5x]", "ahead ", 0},
      {"[ahead ]", "ahead ", 0},
      {"[ahead 99999999999999999999]", "ahead ", 0},  // out of range
      {"ahead 4", "ahead ", 4},                       // no closing bracket
  };
  for (const Case& c : cases) {
    EXPECT_EQ(internal::parseCounter(c.text, c.key), c.want) << c.text << " / " << c.key;
  }
}

TEST(ParseStatusOutput, ReadsHeaderAndDirtyFlag) {
  struct Case {
    std::string text;
    RepoStatus want;
  };
  const Case cases[] = {
      {"", {false, "", false, 0, 0}},
      {"## main\n", {true, "main", false, 0, 0}},
      {"## main", {true, "main", false, 0, 0}},
      {"## main\n?? new.txt\n", {true, "main", true, 0, 0}},
      {"## main\n M a.txt", {true, "main", true, 0, 0}},
      {"## main\n\n   \n\t\n", {true, "main", false, 0, 0}},  // blank lines do not count
      {"## main\r\n\r\n", {true, "main", false, 0, 0}},
      {"## dev...origin/dev [ahead 2, behind 1]\r\nM  x\r\n", {true, "dev", true, 2, 1}},
      {"## No commits yet on main\n?? a\n", {true, "main", true, 0, 0}},
      {"## HEAD (no branch)\n", {true, "(detached)", false, 0, 0}},
      {"\n", {true, "", false, 0, 0}},  // a first line exists, it is just empty
  };
  for (const Case& c : cases) {
    auto got = ParseStatusOutput(c.text);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(ParseStatusOutput, LineOf64KiBEndsTheReadingWithAnError) {
  const std::string long_line(64 * 1024, 'x');
  auto header = ParseStatusOutput("## " + long_line + "\n");
  ASSERT_FALSE(header.has_value());
  EXPECT_EQ(header.error().Message(), "bufio.Scanner: token too long");
  EXPECT_TRUE(header.error().Is(ErrorKind::Parse));

  auto later = ParseStatusOutput("## main\n\n" + long_line + "\n");
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(later.error().Message(), "bufio.Scanner: token too long");

  // One byte shorter still fits.
  auto fits = ParseStatusOutput("## main\n" + std::string(64 * 1024 - 1, 'y') + "\n");
  ASSERT_TRUE(fits.has_value());
  EXPECT_TRUE(fits->Dirty);

  // Reading stops at the first non-blank line, so a long line after it is never read.
  auto unread = ParseStatusOutput("## main\n?? a\n" + long_line + "\n");
  ASSERT_TRUE(unread.has_value());
  EXPECT_TRUE(unread->Dirty);
}

TEST(ParseCommitLine, SplitsHashSubjectAndTime) {
  auto c = ParseCommitLine("0123abcd\x1f" "Fix: the thing\x1f" "2024-01-02T03:04:05+02:00\n");
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  EXPECT_EQ(c->Hash, "0123abcd");
  EXPECT_EQ(c->Subject, "Fix: the thing");
  EXPECT_EQ(c->Committed.unix_seconds, 1704157445);
  EXPECT_EQ(c->Committed.offset_seconds, 2 * 3600);
  EXPECT_EQ(FormatRFC3339(c->Committed), "2024-01-02T03:04:05+02:00");
}

TEST(ParseCommitLine, Table) {
  struct Case {
    std::string line;
    bool ok;
    std::string hash, subject, time_or_error;
  };
  const Case cases[] = {
      {"h\x1fs\x1f" "2024-05-06T07:08:09Z", true, "h", "s", "2024-05-06T07:08:09Z"},
      {"  h\x1f  spaced subject  \x1f" "2024-05-06T07:08:09-05:30  ", true, "h", "  spaced subject  ",
       "2024-05-06T07:08:09-05:30"},
      {"h\x1f\x1f" "2024-05-06T07:08:09.123456789+01:00", true, "h", "", "2024-05-06T07:08:09+01:00"},
      {"h\x1fsub\x1fject\x1f" "2024-05-06T07:08:09Z", false, "", "", "invalid commit line"},
      {"h\x1f" "2024-05-06T07:08:09Z", false, "", "", "invalid commit line"},
      {"", false, "", "", "invalid commit line"},
      {"h\x1fs\x1fyesterday", false, "", "", "parsing time \"yesterday\" as RFC 3339: invalid date and time"},
  };
  for (const Case& c : cases) {
    auto got = ParseCommitLine(c.line);
    ASSERT_EQ(got.has_value(), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(got->Hash, c.hash);
      EXPECT_EQ(got->Subject, c.subject);
      EXPECT_EQ(FormatRFC3339(got->Committed), c.time_or_error);
    } else {
      EXPECT_EQ(got.error().Message(), c.time_or_error) << c.line;
    }
  }
}

TEST(ParseCommitLog, KeepsOrderAndSkipsBlankLines) {
  auto log = ParseCommitLog(
      "\n  a\x1fnewest\x1f" "2024-01-02T03:06:05+02:00\n\n   \n"
      "b\x1fmiddle\x1f" "2024-01-02T03:05:05+02:00\r\n"
      "c\x1foldest\x1f" "2024-01-02T03:04:05+02:00\n\n");
  ASSERT_TRUE(log.has_value()) << log.error().Message();
  ASSERT_EQ(log->size(), 3u);
  EXPECT_EQ((*log)[0].Hash, "a");
  EXPECT_EQ((*log)[0].Subject, "newest");
  EXPECT_EQ((*log)[1].Hash, "b");
  EXPECT_EQ((*log)[2].Subject, "oldest");
}

TEST(ParseCommitLog, EmptyTextIsAnEmptyList) {
  auto log = ParseCommitLog(" \n\t\n");
  ASSERT_TRUE(log.has_value());
  EXPECT_TRUE(log->empty());
}

TEST(ParseCommitLog, FirstBadLineFailsTheWholeParse) {
  auto log = ParseCommitLog("a\x1fok\x1f" "2024-01-02T03:06:05+02:00\nbroken line\n");
  ASSERT_FALSE(log.has_value());
  EXPECT_EQ(log.error().Message(), "invalid commit line");
}

TEST(ParseBranchList, TrimsDropsEmptyAndKeepsOrder) {
  EXPECT_EQ(ParseBranchList("main\n  feature/x  \n\n\trelease-1.2\r\n"),
            (std::vector<std::string>{"main", "feature/x", "release-1.2"}));
  EXPECT_TRUE(ParseBranchList("").empty());
  EXPECT_TRUE(ParseBranchList("\n \n").empty());
}

TEST(ValidateBranchName, AcceptsOrRefusesWithTheFirstFailingRule) {
  struct Case {
    std::string name;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {"feature/login", nullptr},
      {"release-1.2", nullptr},
      {"main", nullptr},
      {"a_b.c/D-9", nullptr},
      {"", "branch name is empty"},
      {"   ", "branch name is empty"},
      {"\t\n", "branch name is empty"},
      {" lead", "branch name must not start or end with whitespace"},
      {"trail ", "branch name must not start or end with whitespace"},
      {"-x", "branch name must not start with '-'"},
      {"--force", "branch name must not start with '-'"},
      {"feature..x", "branch name contains forbidden sequence"},
      {"a@{1}", "branch name contains forbidden sequence"},
      {"a\\b", "branch name contains forbidden sequence"},
      {"-a..b", "branch name must not start with '-'"},  // first failing rule wins
      {"x.lock", "branch name has forbidden suffix"},
      {"x.", "branch name has forbidden suffix"},
      {"x/", "branch name has forbidden suffix"},
      {"a//b", "branch name contains empty path segment"},
      {"gr\xc3\xbcn", "branch name contains invalid characters"},  // "grün"
      {"a b", "branch name contains invalid characters"},
      {"a~1", "branch name contains invalid characters"},
      {"a^", "branch name contains invalid characters"},
      {"a:b", "branch name contains invalid characters"},
      {"HEAD@", "branch name contains invalid characters"},
      {"a*", "branch name contains invalid characters"},
      {std::string("a\0b", 3), "branch name contains invalid characters"},
  };
  for (const Case& c : cases) {
    Status s = ValidateBranchName(c.name);
    if (c.error == nullptr) {
      EXPECT_TRUE(s.has_value()) << c.name << ": " << s.error().Message();
    } else {
      ASSERT_FALSE(s.has_value()) << c.name;
      EXPECT_EQ(s.error().Message(), c.error) << c.name;
      EXPECT_TRUE(s.error().Is(ErrorKind::Invalid));
    }
  }
}

}  // namespace
}  // namespace orvane::git
