#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace orvake {

// The texts every part of ORVAKE writes the same way: a level with one
// decimal ("-12.5", "nan") and a duration as H:MM:SS.

// Room for any double with one decimal: up to 309 integer digits, a sign, the
// point and the decimal.
inline constexpr std::size_t kOneDecimalChars = 320;
using OneDecimalBuffer = std::array<char, kOneDecimalChars>;

// `v` rounded to one decimal in the C locale, written into `buf` (no
// allocation, for the per-bin comparisons of the analysis); NaN and the
// infinities as "nan", "inf", "-inf".
inline std::string_view OneDecimal(double v, OneDecimalBuffer& buf) {
  const auto [end, ec] =
      std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, 1);
  return ec == std::errc() ? std::string_view(buf.data(), static_cast<std::size_t>(end - buf.data()))
                           : std::string_view("nan");
}

inline std::string OneDecimal(double v) {
  OneDecimalBuffer buf;
  return std::string(OneDecimal(v, buf));
}

// "H:MM:SS", hours unbounded; a negative duration is 0:00:00.
inline std::string HoursMinutesSeconds(std::int64_t seconds) {
  const long long s = std::max<long long>(0, seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

}  // namespace orvake
