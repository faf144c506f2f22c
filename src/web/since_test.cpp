#include "web/since.h"

#include <gtest/gtest.h>

#include "time_zone.h"

namespace orvane::web::internal {
namespace {

using orvane::testing::ScopedTimeZone;

Time At(std::string_view rfc3339) {
  auto t = ParseRFC3339(rfc3339);
  EXPECT_TRUE(t.has_value()) << rfc3339;
  return t.value_or(Time{});
}

TEST(SinceTest, WritesDayMonthYearAndTime) {
  ScopedTimeZone utc("UTC0");
  EXPECT_EQ(since(Time{}), "Noch kein Commit");
  EXPECT_EQ(since(At("2023-12-31T23:59:00Z")), "31.12.2023 · 23:59");
  EXPECT_EQ(since(At("1969-07-20T20:17:00Z")), "20.07.1969 · 20:17");
  EXPECT_EQ(localDateTime(Time::FromUnix(1709647620)), "05.03.2024 14:07");
  EXPECT_EQ(localDateTime(Time{}), "");
  EXPECT_EQ(localIsoMinute(At("2024-01-02T03:05:59Z")), "2024-01-02 03:05");
}

TEST(SinceTest, EveryTimeIsShownInTheMachinesZoneWhateverOffsetItWasWrittenWith) {
  ScopedTimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
  // A commit at 10:00 in New York, as git reports it and as the store keeps it (UTC).
  const Time from_git = At("2024-03-05T10:00:00-05:00");
  const Time from_store = from_git.UtcSeconds();
  EXPECT_EQ(since(from_git), "05.03.2024 · 16:00");
  EXPECT_EQ(since(from_store), "05.03.2024 · 16:00");
  EXPECT_EQ(localIsoMinute(from_git), "2024-03-05 16:00");
  // Summer time is the zone's own at that instant, not at the time of showing.
  EXPECT_EQ(localDateTime(At("2024-07-01T10:00:00Z")), "01.07.2024 12:00");
  // Late in the evening in UTC is already the next day, and year, in Berlin.
  EXPECT_EQ(localDateTime(At("2023-12-31T23:30:00Z")), "01.01.2024 00:30");
}

}  // namespace
}  // namespace orvane::web::internal
