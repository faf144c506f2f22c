#include "web/since.h"

#include <gtest/gtest.h>

namespace orvane::web::internal {
namespace {

TEST(SinceTest, WritesDayMonthYearAndTimeInTheTimesOwnOffset) {
  EXPECT_EQ(since(Time{}), "Noch kein Commit");
  auto new_year_eve = ParseRFC3339("2023-12-31T23:59:00Z");
  ASSERT_TRUE(new_year_eve.has_value());
  EXPECT_EQ(since(*new_year_eve), "31.12.2023 · 23:59");
  auto march = ParseRFC3339("2024-03-05T14:07:59+01:00");
  ASSERT_TRUE(march.has_value());
  EXPECT_EQ(since(*march), "05.03.2024 · 14:07");
  auto before_epoch = ParseRFC3339("1969-07-20T20:17:00Z");
  ASSERT_TRUE(before_epoch.has_value());
  EXPECT_EQ(since(*before_epoch), "20.07.1969 · 20:17");
}

}  // namespace
}  // namespace orvane::web::internal
