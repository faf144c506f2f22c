/*
 * Checks the exact output of VisibleText and OneLine. A table pairs raw bytes with the wanted
 * text, so inputs that must stay unchanged (emoji, a cut sequence, a no-break space) are pinned as
 * firmly as the escaped ones.
 */
#include "base/terminal_text.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(VisibleText, EscapesControlsAndDirectionOverridesOnly) {
  struct Case {
    std::string in;
    std::string want;
  };
  // The NUL case passes its length, 8, because a std::string built from a plain literal would end
  // at the NUL. The case with \xae is split there because the f of fdp would otherwise be read as
  // a further hex digit.
  const Case cases[] = {
      {"", ""},
      {"plain name", "plain name"},
      {"Grüße 日本 😀 \\n as text", "Grüße 日本 😀 \\n as text"},
      {"bad \xff byte, cut \xc3", "bad \xff byte, cut \xc3"},
      {"title\x1b]0;pwned\x07", "title\\x1b]0;pwned\\a"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"two\nlines\r\tand\v\f\b", "two\\nlines\\r\\tand\\v\\f\\b"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f"},
      {"c1 \xc2\x9b csi \xc2\x85 nel", "c1 \\u009b csi \\u0085 nel"},
      {"stray \x9b byte", "stray \\x9b byte"},
      {"abc\xe2\x80\xae"
       "fdp.exe",
       "abc\\u202efdp.exe"},
      {"\xe2\x81\xa6iso\xe2\x81\xa9 \xe2\x80\x8fmark \xd8\x9c", "\\u2066iso\\u2069 \\u200fmark \\u061c"},
      {"nbsp\xc2\xa0zwsp\xe2\x80\x8b", "nbsp\xc2\xa0zwsp\xe2\x80\x8b"},
  };
  for (const Case& c : cases) EXPECT_EQ(VisibleText(c.in), c.want) << c.in;
}

TEST(OneLine, FoldsLineBreaksIntoSingleBlanks) {
  EXPECT_EQ(OneLine("one line"), "one line");
  EXPECT_EQ(OneLine(""), "");
  // The empty line in the middle and the tab and \r around the last line must leave no extra
  // blanks.
  EXPECT_EQ(OneLine("git status: exit status 128: fatal: detected dubious ownership in repository at '/r'\n"
                    "To add an exception for this directory, call:\n\n"
                    "\tgit config --global --add safe.directory /r\r\n"),
            "git status: exit status 128: fatal: detected dubious ownership in repository at '/r' "
            "To add an exception for this directory, call: git config --global --add safe.directory /r");
}

}  // namespace
}  // namespace orvane
