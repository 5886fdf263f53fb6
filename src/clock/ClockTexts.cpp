/*
 * Fills date and time patterns from clock fields in one left-to-right pass, and builds the chart's
 * label and file name from the results. The pass remembers the last letter it met, because MM
 * means month or minute depending on it. The functions that take a Clock fetch the fields and
 * separator from it and leave the formatting to FormatClockPattern.
 */
#include "clock/ClockTexts.h"

#include <cctype>

namespace orvake {
namespace {

char Upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void AppendTwoDigits(std::string& out, int value) {
  // Fields are 0..99 by construction (the year is taken modulo 100).
  out.push_back(static_cast<char>('0' + value / 10 % 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

int YearOfCentury(int year) {
  // The remainder takes the sign of the year in C++, so -1 gives -1 here and becomes 99 below.
  const int y = year % 100;
  return y < 0 ? y + 100 : y;
}

}  // namespace

std::string FormatClockPattern(std::string_view pattern, const ClockFields& t,
                               std::string_view timeSeparator) {
  std::string out;
  out.reserve(pattern.size() + timeSeparator.size());
  char lastLetter = 0;  // upper case of the nearest letter already passed
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = Upper(pattern[i]);
    // Pairs are matched without regard to case, and a single leftover letter is copied as it
    // stands: "YYY" gives the two-digit year and then "Y".
    const bool pair = i + 1 < pattern.size() && Upper(pattern[i + 1]) == c;
    if (pair && (c == 'Y' || c == 'M' || c == 'D' || c == 'H' || c == 'S')) {
      switch (c) {
        case 'Y':
          AppendTwoDigits(out, YearOfCentury(t.year));
          break;
        case 'M':
          // In "hh:mm" the ':' leaves lastLetter at H, so the minute is written. In "hhxmm" the x
          // replaces it and the month is written.
          AppendTwoDigits(out, lastLetter == 'H' ? t.minute : t.month);
          break;
        case 'D':
          AppendTwoDigits(out, t.day);
          break;
        case 'H':
          AppendTwoDigits(out, t.hour);
          break;
        default:
          AppendTwoDigits(out, t.second);
          break;
      }
      lastLetter = c;
      i += 2;
      continue;
    }
    if (pattern[i] == ':') {
      out.append(timeSeparator);
    } else {
      out.push_back(pattern[i]);
    }
    if (IsLetter(pattern[i])) {
      lastLetter = c;
    }
    ++i;
  }
  return out;
}

std::string DateText(const Clock& clock) {
  return FormatClockPattern(kDefaultDatePattern, clock.LocalNow(), clock.TimeSeparator());
}

std::string TimeText(const Clock& clock) {
  return FormatClockPattern(kDefaultTimePattern, clock.LocalNow(), clock.TimeSeparator());
}

std::string StartLabel(const Clock& clock) {
  // The date is read before the time.
  std::string label = FormatClockPattern("YY.MM.DD", clock.LocalNow(), clock.TimeSeparator());
  label += ' ';
  label += FormatClockPattern("hh:mm", clock.LocalNow(), clock.TimeSeparator());
  return label;
}

std::string MakeChartName(const std::string& prefix, const Clock& clock) {
  // The default patterns hold no ':', so the locale's separator cannot get into the file name.
  // 2001-02-03 04:05:06 gives the prefix and "0102030405.png".
  const std::string date = DateText(clock).substr(0, 6);
  const std::string time = TimeText(clock).substr(0, 4);  // hour and minute
  return prefix + date + time + ".png";
}

}  // namespace orvake
