// The hourly tally across clock jumps: every hour left is handed back, up to
// a jump of two days; a longer jump (a clock set forward by days) hands back
// only the hour it left.
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "logs/HourTally.h"
#include "logs/LogTime.h"

namespace orvake {
namespace {

using std::chrono::hours;
using std::chrono::minutes;

TEST(HourTally, JumpsUpToTwoDaysListEveryHourLongerOnesOnlyTheHourLeft) {
  const TimePoint start = FromUtcFields({2026, 12, 16, 12, 0, 0}) + minutes(30);
  struct Case {
    hours jump;
    std::size_t ended;  // hours handed back
  };
  for (const Case& c : std::vector<Case>{{hours(0), 0},
                                         {hours(1), 1},
                                         {hours(47), 47},
                                         {hours(48), 48},
                                         {hours(49), 1},
                                         {hours(24 * 400), 1}}) {
    HourTally tally;
    tally.Begin(start);
    tally.AddBlock();
    tally.AddEcho();
    const std::vector<HourCount> ended = tally.Advance(start + c.jump);
    ASSERT_EQ(ended.size(), c.ended) << c.jump.count();
    if (!ended.empty()) {
      // The hour left keeps its counts; the skipped ones are empty, in order.
      EXPECT_EQ(ended[0].start, FromUtcFields({2026, 12, 16, 12, 0, 0}));
      EXPECT_EQ(ended[0].halfSeconds, 1);
      EXPECT_EQ(ended[0].echoes, 1);
      for (std::size_t i = 1; i < ended.size(); ++i) {
        EXPECT_EQ(ended[i].start - ended[i - 1].start, hours(1));
        EXPECT_EQ(ended[i].halfSeconds, 0);
      }
    }
    // The tally then counts in the hour of the new time.
    const std::optional<HourCount> now = tally.Finish();
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(now->start, FromUtcFields({2026, 12, 16, 12, 0, 0}) + c.jump);
  }
}

TEST(HourTally, AClockSetBackChangesNothing) {
  const TimePoint start = FromUtcFields({2026, 12, 16, 12, 10, 0});
  HourTally tally;
  tally.Begin(start);
  tally.AddBlock();
  EXPECT_TRUE(tally.Advance(start - hours(5)).empty());
  const std::optional<HourCount> now = tally.Finish();
  ASSERT_TRUE(now.has_value());
  EXPECT_EQ(now->start, FromUtcFields({2026, 12, 16, 12, 0, 0}));
  EXPECT_EQ(now->halfSeconds, 1);
}

}  // namespace
}  // namespace orvake
