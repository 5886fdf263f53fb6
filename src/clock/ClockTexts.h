#pragma once

#include <string>
#include <string_view>

#include "clock/Clock.h"

namespace orvake {

inline constexpr std::string_view kDefaultDatePattern = "YYMMDD";
inline constexpr std::string_view kDefaultTimePattern = "hhmmss";

// Writes clock fields by a pattern: YY year mod 100, MM month (minute when the
// nearest letter before it is an hour letter), DD day, hh hour, ss second,
// ':' the separator, any other character as itself; letters in either case,
// each field zero-padded to two digits.
std::string FormatClockPattern(std::string_view pattern, const ClockFields& t,
                               std::string_view timeSeparator);

// DateText / TimeText under the current DatePattern / TimePattern, each a new
// reading of the clock.
class ClockTexts {
 public:
  explicit ClockTexts(const Clock& clock) : clock_(clock) {}

  std::string DatePattern{kDefaultDatePattern};
  std::string TimePattern{kDefaultTimePattern};

  std::string DateText() const;
  std::string TimeText() const;

  // The chart's start label: patterns switched to "YY.MM.DD" and "hh:mm", the
  // date read first, one space, the time; patterns set back to the defaults.
  std::string StartLabel();

 private:
  const Clock& clock_;
};

// prefix + first 6 characters of DateText + first 4 of TimeText + ".png",
// the date and the time read separately, the date first.
std::string MakeSnapshotName(const std::string& prefix, const ClockTexts& texts);

}  // namespace orvake
