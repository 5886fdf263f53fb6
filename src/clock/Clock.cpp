/*
 * Converts instants to calendar fields and back through the C library, and extracts the time
 * separator from a strftime format. Both clocks share one path: an instant is floored to whole
 * seconds, broken down by localtime_r or gmtime_r, and copied by FieldsOf. SystemClock takes a new
 * instant at each call, while ManualClock uses its stored one. TmOf goes the other way, for timegm
 * and mktime.
 */
#include "clock/Clock.h"

#include <langinfo.h>

#include <cstring>
#include <ctime>
#include <limits>
#include <stdexcept>

namespace orvake {
namespace {

// struct tm counts years from 1900 and months from 0, so March 2001 arrives as 101 and 2. TmOf
// must take off the same offsets.
ClockFields FieldsOf(const std::tm& tm) {
  ClockFields f;
  f.year = tm.tm_year + 1900;
  f.month = tm.tm_mon + 1;
  f.day = tm.tm_mday;
  f.hour = tm.tm_hour;
  f.minute = tm.tm_min;
  f.second = tm.tm_sec;
  return f;
}

// Whole seconds, rounded down also before 1970.
std::time_t SecondsOf(std::chrono::system_clock::time_point t) {
  // A duration_cast would cut toward zero and turn -0.5 s into 0; floor gives -1, the second that
  // is running.
  return static_cast<std::time_t>(
      std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count());
}

ClockFields LocalFields(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return FieldsOf(tm);
}

ClockFields UtcFields(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  return FieldsOf(tm);
}

// One strftime conversion starting at format[pos] == '%'. Returns the
// conversion character and moves pos past it; 0 at a truncated conversion.
char ReadConversion(std::string_view format, std::size_t& pos) {
  ++pos;  // the '%'
  // Flags, width and modifier are skipped in strftime's order, so "%-H" and "%02OH" both yield
  // 'H'.
  while (pos < format.size() && std::strchr("_-0^#", format[pos]) != nullptr) {
    ++pos;
  }
  while (pos < format.size() && format[pos] >= '0' && format[pos] <= '9') {
    ++pos;
  }
  if (pos < format.size() && (format[pos] == 'E' || format[pos] == 'O')) {
    ++pos;
  }
  if (pos >= format.size()) {
    return 0;
  }
  return format[pos++];
}

bool IsHourConversion(char c) {
  return c == 'H' || c == 'I' || c == 'k' || c == 'l';
}

// The first character of `text`, a complete UTF-8 sequence if one starts
// there, otherwise the single byte.
std::string FirstCharacter(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 1;
  // The lead byte alone gives the expected length; bytes that cannot start a sequence, such as
  // 0x80 or 0xC0, stay at length 1.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  }
  // A sequence cut off by the end of the text falls back to its first byte, which also keeps the
  // loop below within bounds.
  if (length > text.size()) {
    return std::string(text.substr(0, 1));
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80 || c > 0xBF) {
      return std::string(text.substr(0, 1));
    }
  }
  return std::string(text.substr(0, length));
}

}  // namespace

std::string TimeSeparatorFromFormat(std::string_view timeFormat) {
  const std::string fallback(kDefaultTimeSeparator);
  std::size_t pos = 0;
  while (pos < timeFormat.size()) {
    if (timeFormat[pos] != '%') {
      ++pos;
      continue;
    }
    const char conversion = ReadConversion(timeFormat, pos);
    if (conversion == 'T' || conversion == 'R') {
      return ":";
    }
    // Conversions before the hour, such as a leading %p, are passed over. The first hour
    // conversion settles the result, as every path after it returns.
    if (!IsHourConversion(conversion)) {
      continue;
    }
    // The literal text after the hour, up to the next conversion.
    const std::size_t textStart = pos;
    while (pos < timeFormat.size() && timeFormat[pos] != '%') {
      ++pos;
    }
    // For "%H.%M.%S" the hour ends at position 2, the text between is "." and the next conversion
    // is M, so "." is returned.
    const std::string_view between = timeFormat.substr(textStart, pos - textStart);
    if (between.empty() || pos >= timeFormat.size()) {
      return fallback;
    }
    std::size_t next = pos;
    if (ReadConversion(timeFormat, next) != 'M') {
      return fallback;
    }
    return FirstCharacter(between);
  }
  return fallback;
}

ClockFields SystemClock::LocalNow() const {
  return LocalFields(SecondsOf(std::chrono::system_clock::now()));
}

ClockFields SystemClock::UtcNow() const {
  return UtcFields(SecondsOf(std::chrono::system_clock::now()));
}

std::string SystemClock::TimeSeparator() const {
  const char* format = nl_langinfo(T_FMT);
  if (format == nullptr) {
    return std::string(kDefaultTimeSeparator);
  }
  return TimeSeparatorFromFormat(format);
}

namespace {

// The C library's broken-down time for a reading.
std::tm TmOf(const ClockFields& fields) {
  // tm_isdst stays 0 here, so a caller that uses mktime has to set it, as FromLocal does.
  std::tm tm{};
  tm.tm_year = fields.year - 1900;
  tm.tm_mon = fields.month - 1;
  tm.tm_mday = fields.day;
  tm.tm_hour = fields.hour;
  tm.tm_min = fields.minute;
  tm.tm_sec = fields.second;
  return tm;
}

}  // namespace

std::int64_t SecondsSinceEpoch(const ClockFields& utc) {
  std::tm tm = TmOf(utc);
  return static_cast<std::int64_t>(::timegm(&tm));
}

ManualClock::TimePoint ManualClock::FromLocal(const ClockFields& local) {
  std::tm tm = TmOf(local);
  tm.tm_isdst = -1;  // let the time zone decide whether summer time applies
  const std::time_t t = std::mktime(&tm);
  // Whole seconds that fit TimePoint's nanoseconds without overflow.
  using std::chrono::seconds;
  // Both bounds round inward, since rounding outward would admit a second whose nanoseconds
  // overflow. The comparison is made in whole seconds because building the TimePoint below already
  // multiplies.
  const auto lowest = std::chrono::ceil<seconds>(TimePoint::min().time_since_epoch()).count();
  const auto highest = std::chrono::floor<seconds>(TimePoint::max().time_since_epoch()).count();
  if ((t == static_cast<std::time_t>(-1) && tm.tm_year != 69) || t < lowest || t > highest) {
    throw ClockRangeError("the time cannot be represented");
  }
  return TimePoint(seconds(t));
}

void ManualClock::Advance(std::chrono::system_clock::duration d) {
  const auto now = now_.time_since_epoch().count();
  std::chrono::system_clock::rep sum = 0;
  // The sum is checked before now_ is assigned, so the clock keeps its old instant when this
  // throws. A negative d moves the clock back and is checked in the same way.
  if (__builtin_add_overflow(now, d.count(), &sum)) {
    throw ClockRangeError("the time cannot be represented");
  }
  now_ = TimePoint(std::chrono::system_clock::duration(sum));
}

ClockFields ManualClock::LocalNow() const {
  return LocalFields(SecondsOf(now_));
}

ClockFields ManualClock::UtcNow() const {
  return UtcFields(SecondsOf(now_));
}

}  // namespace orvake
