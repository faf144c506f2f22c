#include "web/line_ends.h"

#include <gtest/gtest.h>

namespace orvane::web::internal {
namespace {

TEST(LineEndPatternTest, NamesEveryLineEndInOrder) {
  struct Case {
    std::string_view text;
    std::string_view pattern;
  } cases[] = {
      {"", ""},
      {"no line end", ""},
      {"a\nb\n", "n2"},
      {"a\r\nb\r\n", "c2"},
      {"a\rb\r", "r2"},
      {"\n\nfirst lines empty", "n2"},
      {"a\r\nb\nc\rd\r\n\r\n", "c1n1r1c2"},
      {"\r\r\n\n", "r1c1n1"},  // a CR before CR LF is a line end of its own
      {"ends in CR\r", "r1"},
  };
  for (const Case& c : cases) EXPECT_EQ(lineEndPattern(c.text), c.pattern) << c.text;
}

}  // namespace
}  // namespace orvane::web::internal
