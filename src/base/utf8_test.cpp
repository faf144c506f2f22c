/*
 * Checks the code point functions of utf8, then the trimming, splitting and integer parsing of
 * base/strings.h, with invalid bytes and empty input among the cases.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include "base/strings.h"

namespace orvane {
namespace {

TEST(Utf8, CountsCodePointsNotBytes) {
  EXPECT_EQ(utf8::Length(""), 0u);
  EXPECT_EQ(utf8::Length("abc"), 3u);
  EXPECT_EQ(utf8::Length("Grüße"), 5u);
  EXPECT_EQ(utf8::Length("😀😀"), 2u);
  // The literal is split because a hex escape takes every hex digit that follows, so "\xffb" would
  // be read as one escape.
  EXPECT_EQ(utf8::Length("a\xff"
                         "b"),
            3u);  // an invalid byte counts as one
}

TEST(Utf8, TruncateCutsAtCodePointBoundaries) {
  EXPECT_EQ(utf8::Truncate("Grüße", 3), "Grü");
  EXPECT_EQ(utf8::Truncate("😀ab", 1), "😀");
  EXPECT_EQ(utf8::Truncate("ab", 10), "ab");
}

TEST(Utf8, Validates) {
  EXPECT_TRUE(utf8::Valid("Grüße 😀"));
  EXPECT_FALSE(utf8::Valid("a\xc3"));
  // The bit pattern of these three bytes stands for U+D800.
  EXPECT_FALSE(utf8::Valid("\xed\xa0\x80"));  // a surrogate
}

TEST(Utf8, LowerCasesEachCodePoint) {
  EXPECT_EQ(utf8::Lower("ÄÖÜ Straße GO"), "äöü straße go");
  EXPECT_EQ(utf8::Lower("\xff"
                        "A"),
            "\xff"
            "a");
}

TEST(Strings, TrimSpaceRemovesUnicodeWhiteSpace) {
  EXPECT_EQ(TrimSpace("  a b \r\n"), "a b");
  // U+00A0 in front and U+3000 behind, so trimming only ASCII blanks would fail here.
  EXPECT_EQ(TrimSpace("\xc2\xa0x\xe3\x80\x80"), "x");
  EXPECT_EQ(TrimSpace(" \t "), "");
  EXPECT_EQ(TrimRightSpace("  x  "), "  x");
}

TEST(Strings, SplitKeepsEmptyPieces) {
  auto parts = Split("a,,b,", ",");
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[1], "");
  EXPECT_EQ(Split("", ",").size(), 1u);
}

TEST(Strings, ParseIntIsStrict) {
  long long v = 0;
  EXPECT_TRUE(ParseInt("-12", v));
  EXPECT_EQ(v, -12);
  EXPECT_TRUE(ParseInt("+7", v));
  EXPECT_FALSE(ParseInt("1 2", v));
  EXPECT_FALSE(ParseInt("", v));
  EXPECT_FALSE(ParseInt("-", v));
  // Twenty digits are too many for long long, whose largest value, 9223372036854775807, has 19.
  EXPECT_FALSE(ParseInt("99999999999999999999", v));
}

}  // namespace
}  // namespace orvane
