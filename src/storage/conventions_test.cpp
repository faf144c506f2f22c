/*
 * Pins the stored form of times, optional texts and lists by calling the helpers on literals,
 * without a database. Times are checked in each direction on their own, while text lists are also
 * sent through encode and decode together. The list inputs are chosen to reach both the quick
 * hand-written decoder and the full JSON parser behind it, which must agree on what they accept.
 */
#include "storage/conventions.h"

#include <gtest/gtest.h>

namespace orvane::storage {
namespace {

TEST(ConventionsTest, TimesAreUtcTextToWholeSecondsAndZeroIsNull) {
  EXPECT_EQ(internal::nullableTime(Time{}), std::nullopt);
  // The -7200 offset does not move the instant, and the 0.75 s fraction is dropped, not rounded.
  EXPECT_EQ(internal::nullableTime(Time::FromUnix(1'700'000'000, 750'000'000, -7200)),
            "2023-11-14T22:13:20Z");
  EXPECT_EQ(internal::nullableTime(Time::FromUnix(-62135596800 + 86400)), "0001-01-02T00:00:00Z");
  EXPECT_EQ(NowText().size(), 20u);
}

// The zero time's written form (midnight UTC on 1 January of year 1) is never stored
// as text, and such text in a column reads back as the zero time.
TEST(ConventionsTest, TheYearOneInstantIsTheZeroTime) {
  EXPECT_EQ(internal::nullableTime(Time::FromUnix(-62135596800)), std::nullopt);
  // An offset of 3600 changes nothing, because the match is on the Unix seconds.
  EXPECT_EQ(internal::nullableTime(Time::FromUnix(-62135596800, 0, 3600)), std::nullopt);
  EXPECT_EQ(internal::nullableTime(Time::FromUnix(-62135596800, 1)), "0001-01-01T00:00:00Z");
  EXPECT_TRUE(internal::parseNullableTime("0001-01-01T00:00:00Z").IsZero());
  EXPECT_TRUE(internal::parseNullableTime("0001-01-01T01:00:00+01:00").IsZero());
  EXPECT_FALSE(internal::parseNullableTime("0001-01-01T00:00:01Z").IsZero());
}

TEST(ConventionsTest, StoredTimeTextIsReadLeniently) {
  EXPECT_TRUE(internal::parseNullableTime("").IsZero());
  EXPECT_TRUE(internal::parseNullableTime("garbage").IsZero());
  // Month 13 has the right shape but is no date, so it reads as the zero time.
  EXPECT_TRUE(internal::parseNullableTime("2024-13-01T00:00:00Z").IsZero());
  EXPECT_EQ(internal::parseNullableTime("2024-01-01T00:00:00Z"), Time::FromUnix(1704067200));
  EXPECT_EQ(internal::parseNullableTime("2024-01-01T01:00:00.5+01:00"),
            Time::FromUnix(1704067200, 500'000'000));
}

TEST(ConventionsTest, EmptyOptionalTextIsNull) {
  EXPECT_EQ(internal::nullIfEmpty(""), std::nullopt);
  EXPECT_EQ(internal::nullIfEmpty("x"), "x");
}

TEST(ConventionsTest, ListsRoundTripThroughJson) {
  // The quote, backslash and tab need escapes, which send the third list to the full parser; the
  // first two lists stay on the quick path.
  const std::vector<std::vector<std::string>> texts = {
      {}, {"go.mod"}, {"a\"b", "back\\slash", "tab\there", "Grüße 🚀", ""}};
  for (const auto& list : texts) {
    auto json = EncodeTextList(list);
    ASSERT_TRUE(json.has_value());
    auto back = DecodeTextList(*json);
    ASSERT_TRUE(back.has_value()) << *json;
    EXPECT_EQ(*back, list) << *json;
  }
  EXPECT_EQ(EncodeTextList({}).value(), "[]");
  EXPECT_EQ(EncodeIntList({80, -1, 2147483647}).value(), "[80,-1,2147483647]");
  EXPECT_EQ(DecodeIntList("[80,-1,2147483647]").value(), (std::vector<int>{80, -1, 2147483647}));
}

TEST(ConventionsTest, TextThatIsNotUtf8IsWrittenWithReplacementCharacters) {
  // The literal is split so that the hex escape ends at ff; joined, the b would be read as another
  // hex digit.
  auto json =
      EncodeTextList({std::string("a\xff"
                                  "b")});
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ(DecodeTextList(*json).value(), std::vector<std::string>{"a\xef\xbf\xbd"
                                                                    "b"});
}

TEST(ConventionsTest, DecodingAcceptsNullAndOtherJsonSpellings) {
  EXPECT_TRUE(DecodeTextList("null").value().empty());
  EXPECT_TRUE(DecodeIntList(" null ").value().empty());
  // The quick path has already appended "a" when it meets the backslash and gives up. The decoder
  // must clear its output before parsing again, or "a" would come back twice.
  EXPECT_EQ(DecodeTextList("[ \"a\" ,\n\"\\u00e4\" ]").value(), (std::vector<std::string>{"a", "ä"}));
  EXPECT_EQ(DecodeIntList("[0, -0, 7]").value(), (std::vector<int>{0, 0, 7}));
}

TEST(ConventionsTest, DecodingRefusesWhatIsNoListOfTheRightType) {
  for (const char* json : {"", "{}", "\"a\"", "[1]", "[\"a\",]", "[\"a\"", "nul", "[\"a\"] x"}) {
    EXPECT_FALSE(DecodeTextList(json).has_value()) << json;
  }
  // 2147483648 is one above the int maximum. 18446744073709551615 has to be compared as unsigned,
  // since a cast to int64_t would turn it into -1 and let it pass. 1e2 is refused although it
  // equals 100, because the parser types it as a float.
  for (const char* json : {"", "[\"1\"]", "[1.5]", "[2147483648]", "[-2147483649]", "[18446744073709551615]",
                           "[01]", "[1,]", "[1e2]", "true"}) {
    EXPECT_FALSE(DecodeIntList(json).has_value()) << json;
  }
}

}  // namespace
}  // namespace orvane::storage
