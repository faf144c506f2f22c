// The parsers of git's status, log and branch output, and the branch-name rules, by tables of lines.
#include <gtest/gtest.h>

#include "base/time.h"
#include "git/git.h"
#include "git/internal.h"

namespace orvane::git {
namespace {

using internal::BranchHeader;

// A row passes only when branch, ahead and behind all match, since BranchHeader compares its three
// fields together. In "## feature/x...origin/feature/x [behind 3]" the name ends at the three
// dots, so its slash stays, and ahead is 0 because its key is missing.
TEST(ParseBranchHeader, ReadsBranchAheadAndBehind) {
  struct Case {
    const char* line;
    BranchHeader want;
  };
  // The texts git prints for an unborn branch are cut away to leave the bare name, while the three
  // HEAD forms all become "(detached)", even when the text names a commit or a remote branch. A
  // header with nothing after the marks, or no header, gives an empty name and no failure.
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
      {"main", {"main", 0, 0}},                       // no "##" at all
      {"## main extra words", {"main", 0, 0}},        // cut at the first blank
      {"## a...b [ahead x, behind 4]", {"a", 0, 4}},  // a count that is no number is 0
      {"## a...b [ahead -1]", {"a", -1, 0}},          // a sign is accepted
      {"##\tmain\t", {"main", 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(internal::parseBranchHeader(c.line), c.want) << c.line;
  }
}

// What follows the key must be an integer as a whole once blanks are trimmed. For "[ahead  7 ]"
// the key takes one blank, " 7 " is left and reads as 7; "5x" gives 0 rather than 5, and a number
// too large for int64_t gives 0 rather than the largest value.
TEST(ParseCounter, ReadsTheIntegerAfterTheKey) {
  struct Case {
    const char* text;
    const char* key;
    int64_t want;
  };
  // The keys carry their trailing blank. The first two rows read one text with both keys: the
  // count after "ahead " ends at the comma, the one after "behind " at the bracket.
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

// The first line is taken as the header whatever it holds, and a later line that is not blank
// makes the status dirty. So empty text is no repository, while a lone line break is a repository
// with an empty branch name.
TEST(ParseStatusOutput, ReadsHeaderAndDirtyFlag) {
  struct Case {
    std::string text;
    RepoStatus want;
  };
  // The wanted values stand in the order repository, branch, dirty, ahead, behind. In the row with
  // "\r\n" endings the header gives dev, 2 and 1, and "M  x" then sets dirty; a line holding just
  // "\r" counts as blank.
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
    // The value may be read only after this check. A failure here ends the whole test, so the rows
    // after it are not tried.
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

// The limit lies between 65535 and 65536 bytes, line end not counted. It applies to the header as
// well as to later lines, but only to lines the parser gets to.
TEST(ParseStatusOutput, LineOf64KiBEndsTheReadingWithAnError) {
  const std::string long_line(64 * 1024, 'x');
  auto header = ParseStatusOutput("## " + long_line + "\n");
  ASSERT_FALSE(header.has_value());
  EXPECT_EQ(header.error().Message(), "bufio.Scanner: token too long");
  EXPECT_TRUE(header.error().Is(ErrorKind::Parse));

  // This line has exactly 65536 bytes, the shortest length refused, whereas the header above has
  // 65539 with its "## ". The blank line before it does not end the reading, so the long line is
  // reached.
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

// The literals are split after \x1f because a hex escape takes in every hex digit that follows:
// joined up, the "F" of "Fix" or the "2024" of the date would become part of the escape.
TEST(ParseCommitLine, SplitsHashSubjectAndTime) {
  auto c = ParseCommitLine(
      "0123abcd\x1f"
      "Fix: the thing\x1f"
      "2024-01-02T03:04:05+02:00\n");
  ASSERT_TRUE(c.has_value()) << c.error().Message();
  EXPECT_EQ(c->Hash, "0123abcd");
  EXPECT_EQ(c->Subject, "Fix: the thing");
  // 03:04:05 at +02:00 is 01:04:05 UTC, and this is that moment in Unix seconds. The offset is
  // kept beside it, so formatting gives back the local time and not the UTC one.
  EXPECT_EQ(c->Committed.unix_seconds, 1704157445);
  EXPECT_EQ(c->Committed.offset_seconds, 2 * 3600);
  EXPECT_EQ(FormatRFC3339(c->Committed), "2024-01-02T03:04:05+02:00");
}

// The last column holds the formatted time when ok is true and the error message when it is false.
TEST(ParseCommitLine, Table) {
  struct Case {
    std::string line;
    bool ok;
    std::string hash, subject, time_or_error;
  };
  // Blanks around the whole line are dropped, but those inside the subject field stay. Exactly
  // three fields are needed: a separator within the subject makes four and fails, unlike in
  // parseCommitRecords, which separates with NUL. A fraction of a second is accepted and does not
  // show in the formatted time.
  const Case cases[] = {
      {"h\x1fs\x1f"
       "2024-05-06T07:08:09Z",
       true, "h", "s", "2024-05-06T07:08:09Z"},
      {"  h\x1f  spaced subject  \x1f"
       "2024-05-06T07:08:09-05:30  ",
       true, "h", "  spaced subject  ", "2024-05-06T07:08:09-05:30"},
      {"h\x1f\x1f"
       "2024-05-06T07:08:09.123456789+01:00",
       true, "h", "", "2024-05-06T07:08:09+01:00"},
      {"h\x1fsub\x1fject\x1f"
       "2024-05-06T07:08:09Z",
       false, "", "", "invalid commit line"},
      {"h\x1f"
       "2024-05-06T07:08:09Z",
       false, "", "", "invalid commit line"},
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

// The commits come back in the order of the text, not sorted by time. The input also mixes leading
// blanks, blank lines and a "\r\n" ending, none of which may reach a hash or a date.
TEST(ParseCommitLog, KeepsOrderAndSkipsBlankLines) {
  auto log = ParseCommitLog(
      "\n  a\x1fnewest\x1f"
      "2024-01-02T03:06:05+02:00\n\n   \n"
      "b\x1fmiddle\x1f"
      "2024-01-02T03:05:05+02:00\r\n"
      "c\x1foldest\x1f"
      "2024-01-02T03:04:05+02:00\n\n");
  ASSERT_TRUE(log.has_value()) << log.error().Message();
  // The indexing below relies on this count, so a wrong one must end the test here.
  ASSERT_EQ(log->size(), 3u);
  EXPECT_EQ((*log)[0].Hash, "a");
  EXPECT_EQ((*log)[0].Subject, "newest");
  EXPECT_EQ((*log)[1].Hash, "b");
  EXPECT_EQ((*log)[2].Subject, "oldest");
}

// Blank text is a log without commits, although ParseCommitLine refuses an empty line as invalid.
TEST(ParseCommitLog, EmptyTextIsAnEmptyList) {
  auto log = ParseCommitLog(" \n\t\n");
  ASSERT_TRUE(log.has_value());
  EXPECT_TRUE(log->empty());
}

// The good first line does not survive as a partial list; the caller gets just the error of the
// broken line, in the same words ParseCommitLine uses.
TEST(ParseCommitLog, FirstBadLineFailsTheWholeParse) {
  auto log = ParseCommitLog(
      "a\x1fok\x1f"
      "2024-01-02T03:06:05+02:00\nbroken line\n");
  ASSERT_FALSE(log.has_value());
  EXPECT_EQ(log.error().Message(), "invalid commit line");
}

// The input is deliberately not in alphabetical order, so a parser that sorted would fail here.
// Tabs and the "\r" of a "\r\n" ending are trimmed like blanks.
TEST(ParseBranchList, TrimsDropsEmptyAndKeepsOrder) {
  EXPECT_EQ(ParseBranchList("main\n  feature/x  \n\n\trelease-1.2\r\n"),
            (std::vector<std::string>{"main", "feature/x", "release-1.2"}));
  EXPECT_TRUE(ParseBranchList("").empty());
  EXPECT_TRUE(ParseBranchList("\n \n").empty());
}

// Several rows break more than one rule and so fix the order of the checks: "   " is reported as
// empty and not as whitespace, "-a..b" for its dash, "a@{1}" for its sequence before its
// characters, and "refs/" for its suffix before its prefix.
TEST(ValidateBranchName, AcceptsOrRefusesWithTheFirstFailingRule) {
  struct Case {
    std::string name;
    const char* error;  // nullptr: accepted
  };
  // The name with a NUL is built with its length, 3, as a plain C string would end after "a". Only
  // a leading "refs/" is refused, so "my-refs/x" and "refsx/y" pass.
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
      // git would make refs/heads/refs/heads/x, a name that reads as another ref.
      {"refs/heads/x", "branch name contains invalid characters"},
      {"refs/tags/v1", "branch name contains invalid characters"},
      {"refs/", "branch name has forbidden suffix"},
      {"my-refs/x", nullptr},
      {"refsx/y", nullptr},
  };
  for (const Case& c : cases) {
    Status s = ValidateBranchName(c.name);
    if (c.error == nullptr) {
      // The text after << is evaluated only when the check fails, so error() is not called on a
      // success.
      EXPECT_TRUE(s.has_value()) << c.name << ": " << s.error().Message();
    } else {
      ASSERT_FALSE(s.has_value()) << c.name;
      EXPECT_EQ(s.error().Message(), c.error) << c.name;
      // Callers can rely on the kind whichever rule refused the name; only the message differs.
      EXPECT_TRUE(s.error().Is(ErrorKind::Invalid));
    }
  }
}

// "# <header>" lines, then entries, each ending in NUL.
std::string v2(std::initializer_list<std::string_view> items) {
  std::string out;
  // The NUL follows the last item too, as in git's -z output. The views may point at temporary
  // strings such as "# branch.oid " + oid, because those live until the call is over and the
  // result holds its own copy.
  for (std::string_view item : items) out.append(item).push_back('\0');
  return out;
}

// Items starting with "# " are headers and never make the status dirty, not even "# stash 2"; one
// entry of another kind is enough to do so.
TEST(ParseStatusV2, ReadsBranchHeadCommitAndCounts) {
  const std::string oid = "86a7db8f2c3c4b1e8f0d9a1b2c3d4e5f60718293";
  struct Case {
    const char* name;
    std::string text;
    RepoStatus want;
    std::string head_oid;
  };
  // In "+2 -1" the signs are part of the format, so behind is stored as 1, and counts without
  // signs are ignored and stay 0. An "(initial)" commit gives an empty head_oid. The renamed entry
  // spans two NUL items and has a line break in its path, so splitting at line breaks would
  // misread it.
  const Case cases[] = {
      {"clean with upstream",
       v2({"# branch.oid " + oid, "# branch.head main", "# branch.upstream origin/main",
           "# branch.ab +2 -1"}),
       {true, "main", false, 2, 1},
       oid},
      {"no upstream",
       v2({"# branch.oid " + oid, "# branch.head feature/x"}),
       {true, "feature/x", false, 0, 0},
       oid},
      // An upstream that is gone has no branch.ab line; the name stays the branch's.
      {"gone upstream",
       v2({"# branch.oid " + oid, "# branch.head master", "# branch.upstream origin/master"}),
       {true, "master", false, 0, 0},
       oid},
      {"unborn with gone upstream",
       v2({"# branch.oid (initial)", "# branch.head master", "# branch.upstream origin/master"}),
       {true, "master", false, 0, 0},
       ""},
      {"detached",
       v2({"# branch.oid " + oid, "# branch.head (detached)"}),
       {true, "(detached)", false, 0, 0},
       oid},
      {"untracked",
       v2({"# branch.oid " + oid, "# branch.head main", "? new dir/"}),
       {true, "main", true, 0, 0},
       oid},
      {"changed",
       v2({"# branch.oid " + oid, "# branch.head main", "1 .M N... 100644 100644 100644 a b a.txt"}),
       {true, "main", true, 0, 0},
       oid},
      {"renamed path with a line break",
       v2({"# branch.oid " + oid, "# branch.head main", "2 R. N... 100644 100644 100644 a b R100 new\nname",
           "old"}),
       {true, "main", true, 0, 0},
       oid},
      {"unmerged",
       v2({"# branch.oid " + oid, "# branch.head main", "u UU N... 1 2 3 4 a b c x"}),
       {true, "main", true, 0, 0},
       oid},
      {"stash header is no change",
       v2({"# branch.oid " + oid, "# branch.head main", "# stash 2"}),
       {true, "main", false, 0, 0},
       oid},
      {"odd counts",
       v2({"# branch.oid " + oid, "# branch.head main", "# branch.ab 2 1"}),
       {true, "main", false, 0, 0},
       oid},
      {"empty", "", {}, ""},
  };
  for (const Case& c : cases) {
    const internal::StatusV2 got = internal::parseStatusV2(c.text);
    EXPECT_EQ(got.status, c.want) << c.name;
    EXPECT_EQ(got.head_oid, c.head_oid) << c.name;
  }
}

TEST(ParseCommitRecords, TakesAnySubjectBetweenNulSeparators) {
  const std::string hash_a(40, 'a');
  const std::string hash_b(40, 'b');
  const std::string date = "2024-01-02T03:04:05+02:00";
  // A record has no separator at its end; rows with two commits add one between them. The NULs are
  // added as characters, since appending the literal "\0" would add nothing.
  auto record = [&](const std::string& hash, std::string_view subject) {
    return hash + '\0' + std::string(subject) + '\0' + date;
  };
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> subjects;  // empty with error set: fails
    const char* error = nullptr;
  };
  // Six fields make two commits, and two fields are an error. One separator at the very end does
  // not count as a further empty field, and empty text is an empty list. Subjects are kept byte
  // for byte, so blanks, "\r" and bytes that are not UTF-8 come through unchanged.
  const Case cases[] = {
      {"one", record(hash_a, "fix it"), {"fix it"}},
      {"unit separator",
       record(hash_a,
              "a\x1f"
              "b\x1f"
              "c"),
       {"a\x1f"
        "b\x1f"
        "c"}},
      {"carriage return and blanks kept", record(hash_a, " \rodd "), {" \rodd "}},
      {"empty subject", record(hash_a, ""), {""}},
      {"latin-1 byte kept", record(hash_a, "\xc4nderung"), {"\xc4nderung"}},
      {"two commits", record(hash_a, "new") + '\0' + record(hash_b, "old"), {"new", "old"}},
      {"trailing separator", record(hash_a, "x") + '\0', {"x"}},
      {"nothing", "", {}},
      {"field missing", hash_a + '\0' + "x", {}, "invalid commit line"},
  };
  for (const Case& c : cases) {
    auto got = internal::parseCommitRecords(c.text);
    if (c.error != nullptr) {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().Message(), c.error) << c.name;
      // A failed result holds no list, so the checks below must not run for it.
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().Message();
    std::vector<std::string> subjects;
    for (const Commit& commit : *got) {
      subjects.push_back(commit.Subject);
      EXPECT_EQ(FormatRFC3339(commit.Committed), date) << c.name;
    }
    EXPECT_EQ(subjects, c.subjects) << c.name;
    // The row without commits has no first element to look at. In the row with two, this shows
    // that the first record stays first.
    if (!got->empty()) EXPECT_EQ(got->front().Hash, hash_a) << c.name;
  }
}

// The mode decides: the plain file (100644) and the symbolic link (120000) are dropped, the two
// 160000 entries stay. The path is what follows the tab, so the blank in "deep/er lib" belongs to
// it.
TEST(ParseGitlinkPaths, KeepsOnlySubmodules) {
  const std::string output = std::string("100644 ") + std::string(40, '1') + " 0\ta.txt" + '\0' + "160000 " +
                             std::string(40, '2') + " 0\tlib" + '\0' + "160000 " + std::string(40, '3') +
                             " 0\tdeep/er lib" + '\0' + "120000 " + std::string(40, '4') + " 0\tlink" + '\0';
  EXPECT_EQ(internal::parseGitlinkPaths(output), (std::vector<std::string>{"lib", "deep/er lib"}));
  // A value is what follows the line break after the key. "submodule.c.path" has no line break and
  // adds no value, not even an empty one, so three items give two values.
  EXPECT_EQ(internal::parseConfigValues(std::string("submodule.a.path\nlib") + '\0' +
                                        "submodule.b.path\nx y" + '\0' + "submodule.c.path" + '\0'),
            (std::vector<std::string>{"lib", "x y"}));
}

}  // namespace
}  // namespace orvane::git
