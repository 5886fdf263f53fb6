/*
 * Turns a date and time text into clock fields in three steps: the shape is matched character by
 * character, the numbers are read at fixed offsets, and the ranges are tested last.
 */
#include "replay/ReplayTime.h"


namespace orvake::replay {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Checks nothing itself: the caller must have made sure that count digits stand at pos.
int Digits(std::string_view text, std::size_t pos, std::size_t count) {
  int v = 0;
  for (std::size_t i = pos; i < pos + count; ++i)
    v = v * 10 + (text[i] - '0');
  return v;
}

bool IsLeapYear(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

}  // namespace

std::optional<ClockFields> ParseDateTime(std::string_view text) {
  static constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
  if (text.size() != kShape.size())
    return std::nullopt;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    if (kShape[i] == 'd' ? !IsDigit(text[i]) : text[i] != kShape[i])
      return std::nullopt;
  }
  ClockFields t;
  t.year = Digits(text, 0, 4);
  t.month = Digits(text, 5, 2);
  t.day = Digits(text, 8, 2);
  t.hour = Digits(text, 11, 2);
  t.minute = Digits(text, 14, 2);
  t.second = Digits(text, 17, 2);
  // The month is tested before the day because DaysInMonth indexes its table with m - 1. So
  // 2023-02-29 is refused and 2024-02-29 passes.
  if (t.year < 1970 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysInMonth(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59) {
    return std::nullopt;
  }
  return t;
}

}  // namespace orvake::replay
