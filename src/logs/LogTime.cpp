/*
 * Converts between instants and calendar fields and writes them as the logs' text. The conversions
 * to fields set a ManualClock to the instant and read it, so they share the clock's own calendar
 * rules.
 */
#include "logs/LogTime.h"

#include <cstdio>
#include <ctime>

namespace orvake {

std::string FormatDateTime(const ClockFields& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

ClockFields LocalFields(TimePoint t) {
  return ManualClock(t).LocalNow();
}

ClockFields UtcFields(TimePoint t) {
  return ManualClock(t).UtcNow();
}

TimePoint FromUtcFields(const ClockFields& utc) {
  return TimePoint(std::chrono::seconds(SecondsSinceEpoch(utc)));
}

TimePoint UtcNowInstant(const Clock& clock) {
  return FromUtcFields(clock.UtcNow());
}

TimePoint UtcHourStart(TimePoint t) {
  // Floor rounds towards the past even before 1970, where a plain duration_cast would round up to
  // the next hour.
  return std::chrono::floor<std::chrono::hours>(t);
}

std::string UtcMonthText(TimePoint t) {
  const ClockFields f = UtcFields(t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d", f.year, f.month);
  return buf;
}

std::string FormatHalfSeconds(std::int64_t halves) {
  // The integer division drops the odd half, which the test below puts back as ".5".
  std::string text = std::to_string(halves / 2);
  if (halves % 2 != 0)
    text += ".5";
  return text;
}

}  // namespace orvake
