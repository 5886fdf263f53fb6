#include "clock/Clock.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "TestClocks.h"

namespace orvake {
namespace {

using orvake::testing::ScopedTimeZone;
using std::chrono::hours;
using std::chrono::seconds;

// Central European time, written as a POSIX rule so no zone database is needed.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

struct LocalUtcCase {
  const char* what;
  ClockFields local;
  ClockFields utc;
};

TEST(ChartClock, ManualClockGivesLocalTimeAndUtcUnderTheTimeZone) {
  ScopedTimeZone tz(kCentralEurope);
  const LocalUtcCase cases[] = {
      {"winter, one hour ahead", {2001, 2, 3, 4, 5, 6}, {2001, 2, 3, 3, 5, 6}},
      {"summer, two hours ahead", {2001, 7, 1, 12, 0, 0}, {2001, 7, 1, 10, 0, 0}},
      {"local new year is still the old year in UTC",
       {2001, 1, 1, 0, 30, 0},
       {2000, 12, 31, 23, 30, 0}},
      {"leap day", {2000, 2, 29, 23, 59, 59}, {2000, 2, 29, 22, 59, 59}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ManualClock clock;
    clock.SetLocal(c.local);
    EXPECT_EQ(clock.LocalNow(), c.local);
    EXPECT_EQ(clock.UtcNow(), c.utc);
  }
}

TEST(ChartClock, ManualClockFollowsAChangeOfTimeZone) {
  ManualClock clock;
  {
    ScopedTimeZone tz("UTC0");
    clock.SetLocal({2001, 2, 3, 4, 5, 6});
  }
  ScopedTimeZone tz("XYZ-3");  // three hours ahead of UTC, no summer time
  EXPECT_EQ(clock.UtcNow(), (ClockFields{2001, 2, 3, 4, 5, 6}));
  EXPECT_EQ(clock.LocalNow(), (ClockFields{2001, 2, 3, 7, 5, 6}));
}

TEST(ChartClock, ManualClockAdvancesAcrossTheTurnOfTheCentury) {
  ScopedTimeZone tz("UTC0");
  ManualClock clock(ManualClock::FromLocal({1999, 12, 31, 23, 59, 59}));
  clock.Advance(seconds(1));
  EXPECT_EQ(clock.LocalNow(), (ClockFields{2000, 1, 1, 0, 0, 0}));
  clock.Advance(hours(24 * 59));
  EXPECT_EQ(clock.LocalNow(), (ClockFields{2000, 2, 29, 0, 0, 0}));
  // A fraction of a second does not move the reading.
  clock.Advance(std::chrono::milliseconds(999));
  EXPECT_EQ(clock.LocalNow().second, 0);
}

TEST(ChartClock, ManualClockSeparatorIsColonUnlessSet) {
  ManualClock clock;
  EXPECT_EQ(clock.TimeSeparator(), ":");
  clock.SetTimeSeparator(".");
  EXPECT_EQ(clock.TimeSeparator(), ".");
}

int SecondsOfDay(const ClockFields& f) {
  return (f.hour * 60 + f.minute) * 60 + f.second;
}

TEST(ChartClock, SystemClockLocalTimeIsUtcShiftedByTheZone) {
  ScopedTimeZone tz("XYZ-3");
  const SystemClock clock;
  const ClockFields utc = clock.UtcNow();
  const ClockFields local = clock.LocalNow();
  // The two readings may straddle a tick of the second.
  const int shift = ((SecondsOfDay(local) - SecondsOfDay(utc)) % 86400 + 86400) % 86400;
  EXPECT_GE(shift, 3 * 3600);
  EXPECT_LE(shift, 3 * 3600 + 2);
  EXPECT_GE(utc.year, 2020);
}

TEST(ChartClock, SystemClockSeparatorOfTheCLocaleIsColon) {
  const std::string old = std::setlocale(LC_TIME, nullptr);
  std::setlocale(LC_TIME, "C");
  EXPECT_EQ(SystemClock().TimeSeparator(), ":");
  std::setlocale(LC_TIME, old.c_str());
}

TEST(ChartClock, TimeSeparatorFromLocaleTimeFormats) {
  const struct {
    const char* format;
    const char* separator;
  } cases[] = {
      {"%H:%M:%S", ":"},
      {"%H.%M.%S", "."},  // e.g. Finnish
      {"%T", ":"},
      {"%R", ":"},
      {"%I:%M:%S %p", ":"},  // twelve-hour formats
      {"%p %l.%M.%S", "."},
      {"%k:%M", ":"},
      {"%OH,%OM", ","},  // alternative digits modifier
      {"%-H:%M", ":"},   // flag
      {"%Hh%M", "h"},
      {"%H\xE6\x99\x82%M\xE5\x88\x86", "\xE6\x99\x82"},  // a whole UTF-8 character
      {"%H\xE6%M", "\xE6"},                              // a lone 8-bit byte stays one byte
      {"%H%M%S", ":"},                                   // nothing between hour and minute
      {"%H.%S", ":"},                                    // no minute after the hour
      {"%M.%S", ":"},                                    // no hour at all
      {"", ":"},
      {"%", ":"},
      {"%H.", ":"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(TimeSeparatorFromFormat(c.format), c.separator);
  }
}

}  // namespace
}  // namespace orvake
