#include "clock/ClockTexts.h"

#include <gtest/gtest.h>

#include "TestClocks.h"

namespace orvake {
namespace {

using orvake::testing::ScopedTimeZone;
using orvake::testing::SequenceClock;

// 04:05:06 on 3 February 2001.
constexpr ClockFields kExample{2001, 2, 3, 4, 5, 6};

struct PatternCase {
  const char* pattern;
  ClockFields at;
  const char* separator;
  const char* text;
};

TEST(ClockTexts, PatternsGiveTheirTexts) {
  const PatternCase cases[] = {
      // The four patterns in use.
      {"YYMMDD", kExample, ":", "010203"},
      {"hhmmss", kExample, ":", "040506"},
      {"YY.MM.DD", kExample, ":", "01.02.03"},
      {"hh:mm", kExample, ":", "04:05"},
      // The locale's separator replaces ':' only; full stops stay.
      {"hh:mm", kExample, ".", "04.05"},
      {"YY.MM.DD", kExample, ".", "01.02.03"},
      {"hh:mm:ss", kExample, "h", "04h05h06"},
      // Letters in either case.
      {"yymmdd", kExample, ":", "010203"},
      {"HHMMSS", kExample, ":", "040506"},
      {"Hh:Mm", kExample, ":", "04:05"},
      // MM is the minute only when the nearest letter before it is an hour letter.
      {"MM", kExample, ":", "02"},
      {"DD-MM", kExample, ":", "03-02"},
      {"hh MM", kExample, ":", "04 05"},
      {"hh YY MM", kExample, ":", "04 01 02"},
      {"hhxMM", kExample, ":", "04x02"},
      {"hh.mm.ss YY.MM", kExample, ":", "04.05.06 01.02"},
      // Year modulo 100, two-digit padding, the largest fields.
      {"YYMMDD", {2000, 1, 1, 0, 0, 0}, ":", "000101"},
      {"YYMMDD", {1999, 12, 31, 23, 59, 59}, ":", "991231"},
      {"hhmmss", {1999, 12, 31, 23, 59, 59}, ":", "235959"},
      {"YYMMDD", {2100, 7, 9, 0, 0, 0}, ":", "000709"},
      // Anything else stands as itself, a lone pattern letter included.
      {"Y/D m", kExample, ":", "Y/D m"},
      {"YYY", kExample, ":", "01Y"},
      {"", kExample, ":", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " with separator " + c.separator);
    EXPECT_EQ(FormatClockPattern(c.pattern, c.at, c.separator), c.text);
  }
}

TEST(ClockTexts, DefaultPatternsReadTheLocalClock) {
  ScopedTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
  ManualClock clock;
  clock.SetLocal(kExample);
  EXPECT_EQ(DateText(clock), "010203");
  EXPECT_EQ(TimeText(clock), "040506");  // local time, not UTC (03:05:06)
}

TEST(ClockTexts, EachTextIsANewReading) {
  SequenceClock clock({{2001, 2, 3, 4, 5, 6}, {2001, 2, 3, 4, 5, 7}});
  EXPECT_EQ(TimeText(clock), "040506");
  EXPECT_EQ(TimeText(clock), "040507");
}

TEST(ClockTexts, StartLabelUsesFullStopsAndTheLocaleSeparator) {
  const struct {
    const char* separator;
    const char* label;
  } cases[] = {{":", "01.02.03 04:05"}, {".", "01.02.03 04.05"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.separator);
    SequenceClock clock({kExample});
    clock.separator = c.separator;
    EXPECT_EQ(StartLabel(clock), c.label);
  }
}

TEST(ClockTexts, StartLabelReadsTheDateBeforeTheTime) {
  // The turn of midnight between the two readings.
  SequenceClock clock({{2001, 2, 3, 23, 59, 59}, {2001, 2, 4, 0, 0, 0}});
  EXPECT_EQ(StartLabel(clock), "01.02.03 00:00");
  EXPECT_EQ(clock.ReadingsTaken(), 2u);
}

TEST(ChartName, PrefixDateAndTimeToTheMinute) {
  const struct {
    const char* prefix;
    const char* name;
  } cases[] = {
      {"STN", "STN0102030405.png"},
      {"", "0102030405.png"},
      {"archive/STN_", "archive/STN_0102030405.png"},
      {" x ", " x 0102030405.png"},  // the prefix is used exactly as read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    SequenceClock clock({kExample});
    const std::string name = MakeChartName(c.prefix, clock);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(name.size(), std::string(c.prefix).size() + 14);
  }
}

TEST(ChartName, ReadsTheDateBeforeTheTimeInTwoReadings) {
  // A chart begun at the very turn of midnight keeps the old day's date.
  SequenceClock clock({{2001, 2, 3, 23, 59, 59}, {2001, 2, 4, 0, 0, 0}});
  EXPECT_EQ(MakeChartName("STN", clock), "STN0102030000.png");
  EXPECT_EQ(clock.ReadingsTaken(), 2u);
}

}  // namespace
}  // namespace orvake
