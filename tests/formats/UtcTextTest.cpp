#include "formats/UtcText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace orvake {
namespace {

// The C library's calendar, an independent reference.
std::string GmTime(std::int64_t seconds, const char* format) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[40];
  std::strftime(text, sizeof text, format, &tm);
  return text;
}

TEST(UtcText, WritesTheInstantsTheCLibraryWrites) {
  // Every 7 hours 13 minutes and 17 seconds from 1970 to the end of 2200
  // (about 250,000 instants), with the leap days, the century years and the
  // first and last second.
  constexpr std::int64_t kLast = 7289654399;  // 2200-12-31 23:59:59
  std::int64_t checked = 0;
  for (std::int64_t t = 0; t <= kLast; t += 7 * 3600 + 13 * 60 + 17) {
    ASSERT_EQ(IsoUtc(t), GmTime(t, "%Y-%m-%dT%H:%M:%SZ")) << t;
    ASSERT_EQ(LogUtc(t), GmTime(t, "%Y-%m-%d %H:%M:%S")) << t;
    ASSERT_EQ(CompactUtc(t), GmTime(t, "%Y%m%dT%H%M%SZ")) << t;
    ASSERT_EQ(ParseIsoUtc(IsoUtc(t)), t) << t;
    ++checked;
  }
  EXPECT_GT(checked, 200000);
  EXPECT_EQ(IsoUtc(kLast), "2200-12-31T23:59:59Z");
  EXPECT_EQ(ParseIsoUtc("2200-12-31T23:59:59Z"), kLast);
  EXPECT_EQ(LogUtc(0), "1970-01-01 00:00:00");
}

TEST(UtcText, ClockInstantsDropTheirFraction) {
  using namespace std::chrono;
  const system_clock::time_point t =
      system_clock::time_point(seconds(1797422405)) + milliseconds(999);
  EXPECT_EQ(IsoUtc(t), "2026-12-16T12:00:05Z");
  EXPECT_EQ(LogUtc(t), "2026-12-16 12:00:05");
}

TEST(UtcText, ParseTakesOnlyRealTimesInTheLogYears) {
  EXPECT_EQ(ParseIsoUtc("2000-02-29T00:00:00Z"), 951782400);  // 2000 is a leap year
  EXPECT_EQ(ParseIsoUtc("2028-02-29T23:59:59Z"), 1835481599);
  for (const char* bad : {"2026-02-29T00:00:00Z",  // not a leap year
                          "2100-02-29T00:00:00Z",  // a century that is not one
                          "2026-04-31T00:00:00Z", "2026-13-01T00:00:00Z", "2026-00-01T00:00:00Z",
                          "2026-01-00T00:00:00Z", "2026-01-01T24:00:00Z", "2026-01-01T00:60:00Z",
                          "2026-01-01T00:00:60Z",   // no leap seconds
                          "1969-12-31T23:59:59Z",   // before the logs' years
                          "2201-01-01T00:00:00Z",   // after them
                          "2026-12-16 12:00:05",    // the logs' form, not this one
                          "2026-12-16T12:00:05",    // no Z
                          "2026-12-16T12:00:05Z ",  // a blank after it
                          "+026-12-16T12:00:05Z", "2026-1-16T12:00:05ZZ", ""}) {
    EXPECT_FALSE(ParseIsoUtc(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace orvake
