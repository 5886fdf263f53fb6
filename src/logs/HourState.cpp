/*
 * Writes an hour's tally as three name=value lines and reads it back strictly: a text of another
 * shape gives nothing. Small parsers take one value whole or refuse it, and the tally is built
 * only when the three values are good. The tally can also be told as a sentence.
 */
#include "logs/HourState.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

namespace orvake {

namespace {

// A whole number of at most 18 digits, nothing else.
std::optional<std::int64_t> Count(std::string_view text) {
  // Eighteen digits fit in 64 bits, so the value cannot overflow.
  if (text.empty() || text.size() > 18) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops at the first character that is not a digit, so "12x" ends early and is refused.
  if (error != std::errc() || end != text.data() + text.size() || value < 0) {
    return std::nullopt;
  }
  return value;
}

// "YYYY-MM-DD HH:MM:SS" read back as the instant it names in UTC.
std::optional<TimePoint> UtcText(std::string_view text) {
  ClockFields f;
  char tail = 0;
  const std::string s(text);
  // The extra %c catches a leftover character: "10:00:0x" at the end makes sscanf return 7, not 6.
  if (s.size() != 19 || std::sscanf(s.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &f.year, &f.month,
                                    &f.day, &f.hour, &f.minute, &f.second, &tail) != 6) {
    return std::nullopt;
  }
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31 || f.hour < 0 || f.hour > 23 ||
      f.minute < 0 || f.minute > 59 || f.second < 0 || f.second > 59) {
    return std::nullopt;
  }
  const TimePoint t = FromUtcFields(f);
  // A date that does not exist (31 April) comes back as another one.
  if (UtcFields(t) != f) {
    return std::nullopt;
  }
  return t;
}

// 1634 as "1,634".
std::string Grouped(std::int64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // In 1634 the comma goes before the 6, where three digits are left. A minus sign would count
    // as a digit, so n must not be negative.
    if (i > 0 && (digits.size() - i) % 3 == 0) {
      out += ',';
    }
    out += digits[i];
  }
  return out;
}

}  // namespace

std::string HourStateText(const HourCount& hour) {
  return "hour_start_utc=" + FormatDateTime(UtcFields(hour.start)) +
         "\nhalf_seconds=" + std::to_string(hour.halfSeconds) +
         "\nechoes=" + std::to_string(hour.echoes) + "\n";
}

std::optional<HourCount> ParseHourState(std::string_view text) {
  constexpr std::string_view kNames[] = {"hour_start_utc=", "half_seconds=", "echoes="};
  std::string_view values[3];
  for (int i = 0; i < 3; ++i) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos || !text.starts_with(kNames[i])) {
      return std::nullopt;
    }
    // The name holds no line break, so `end` lies behind it and the length cannot wrap.
    values[i] = text.substr(kNames[i].size(), end - kNames[i].size());
    text.remove_prefix(end + 1);
  }
  if (!text.empty()) {
    return std::nullopt;
  }
  const auto start = UtcText(values[0]);
  const auto halves = Count(values[1]);
  const auto echoes = Count(values[2]);
  if (!start || UtcHourStart(*start) != *start || !halves || !echoes) {
    return std::nullopt;
  }
  // HourCount takes the echoes before the half seconds, the reverse of the text's order.
  return HourCount{*start, *echoes, *halves};
}

std::string UncleanEndLine(const HourCount& hour) {
  const std::string utc = FormatDateTime(UtcFields(hour.start));
  // 3269 half seconds read "1,634.5".
  std::string seconds = Grouped(hour.halfSeconds / 2) + (hour.halfSeconds % 2 != 0 ? ".5" : "");
  return "the last run did not end cleanly: the hour " + utc.substr(0, 16) + " is kept with " +
         seconds + " s recorded and " + Grouped(hour.echoes) +
         (hour.echoes == 1 ? " echo" : " echoes");
}

}  // namespace orvake
