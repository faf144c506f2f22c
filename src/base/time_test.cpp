/*
 * Pins the text and instant conversions of Time with fixed dates. Accepted texts go through
 * ParseRFC3339 and back out of both formatters, so one table covers parsing, the UTC form and the
 * form in the text's own offset.
 */
#include "base/time.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(Time, ZeroTimeFormatsEmptyAndSortsFirst) {
  Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(FormatRFC3339UTC(zero), "");
  // The zero time holds unix_seconds 0, which is more than -100; it still sorts first because
  // operator< looks at set before the seconds.
  EXPECT_TRUE(zero < Time::FromUnix(-100));
  EXPECT_EQ(zero, Time{});
}

TEST(Time, ParsesOffsetsAndFractionsAndKeepsTheOffset) {
  struct Case {
    const char* in;
    int64_t epoch;
    int32_t nanos;
    const char* utc;
    const char* own;
  };
  // The -05:30 case crosses from 29 February into 1 March in UTC. Half a second before the epoch
  // is second -1 plus 500000000 nanos, as nanos count forward.
  const Case cases[] = {
      {"2024-03-01T12:30:45Z", 1709296245, 0, "2024-03-01T12:30:45Z", "2024-03-01T12:30:45Z"},
      {"2024-03-01T14:30:45+02:00", 1709296245, 0, "2024-03-01T12:30:45Z", "2024-03-01T14:30:45+02:00"},
      {"2024-02-29T23:00:00-05:30", 1709267400, 0, "2024-03-01T04:30:00Z", "2024-02-29T23:00:00-05:30"},
      {"2024-03-01T12:30:45.123456789Z", 1709296245, 123456789, "2024-03-01T12:30:45Z",
       "2024-03-01T12:30:45Z"},
      {"1969-12-31T23:59:59.5Z", -1, 500000000, "1969-12-31T23:59:59Z", "1969-12-31T23:59:59Z"},
      {"2000-01-01t00:00:00+00:00", 946684800, 0, "2000-01-01T00:00:00Z", "2000-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    auto t = ParseRFC3339(c.in);
    ASSERT_TRUE(t.has_value()) << c.in << ": " << t.error().Message();
    EXPECT_EQ(t->unix_seconds, c.epoch) << c.in;
    EXPECT_EQ(t->nanos, c.nanos) << c.in;
    EXPECT_EQ(FormatRFC3339UTC(*t), c.utc) << c.in;
    EXPECT_EQ(FormatRFC3339(*t), c.own) << c.in;
  }
}

TEST(Time, RejectsMalformedText) {
  // Among the cases are a 19-character text without an offset, a leap day in 2023, a point without
  // digits and an offset without its colon.
  for (const char* bad : {"", "2024-03-01", "2024-03-01T12:30:45", "2024-13-01T00:00:00Z",
                          "2023-02-29T00:00:00Z", "2024-03-01T24:00:00Z", "2024-03-01T12:30:45.Z",
                          "2024-03-01T12:30:45+0200", "2024-03-01T12:30:45Zjunk", "2024-03-01 12:30:45Z"}) {
    auto t = ParseRFC3339(bad);
    EXPECT_FALSE(t.has_value()) << bad;
    if (!t) {
      EXPECT_TRUE(t.error().Is(ErrorKind::Parse));
    }
  }
}

TEST(Time, InstantsCompareRegardlessOfOffset) {
  auto a = ParseRFC3339("2024-03-01T14:30:45+02:00");
  auto b = ParseRFC3339("2024-03-01T12:30:45Z");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->UtcSeconds().offset_seconds, 0);
}

}  // namespace
}  // namespace orvane
