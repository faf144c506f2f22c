/*
 * Compares Quote's output with expected literals, mostly raw strings so that the backslashes read
 * as they are printed. The cases cover every escape form, invalid bytes in the middle and at the
 * end, and invisible characters beyond ASCII.
 */
#include "base/quote.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(Quote, MatchesGoStyleEscaping) {
  struct Case {
    std::string in;
    std::string want;
  };
  // The NUL case passes its length, as a plain literal would stop at the zero byte.
  const Case cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"C:\\dev\\app", R"("C:\\dev\\app")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\x1b[0m", R"("\x1b[0m")"},
      {"del\x7f", R"("del\x7f")"},
      {"Grüße 日本", "\"Grüße 日本\""},
      {"emoji 😀", "\"emoji 😀\""},
      {"bad \xff byte", R"("bad \xff byte")"},
      {"cut \xc3", R"("cut \xc3")"},
      {"nbsp\xc2\xa0", R"("nbsp\u00a0")"},
      {"zwsp\xe2\x80\x8b", R"("zwsp\u200b")"},
      {"private \xf3\xb0\x80\x80", R"("private \U000f0000")"},
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace orvane
