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

// The date ("YYMMDD") and the time ("hhmmss") of a new reading of the local
// clock each.
std::string DateText(const Clock& clock);
std::string TimeText(const Clock& clock);

// The chart's start label "YY.MM.DD hh:mm" (the locale's time separator in
// place of ':'): the date read first, then the time, in two readings.
std::string StartLabel(const Clock& clock);

// prefix + first 6 characters of DateText + first 4 of TimeText + ".png",
// the date and the time read separately, the date first.
std::string MakeChartName(const std::string& prefix, const Clock& clock);

}  // namespace orvake
