#include "formats/UtcText.h"

#include <cstdio>

#include "formats/LogReader.h"

namespace orvake {

namespace {

using namespace std::chrono;

std::string Format(std::int64_t seconds, const char* pattern) {
  const sys_seconds t{std::chrono::seconds(seconds)};
  const sys_days day = floor<days>(t);
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::seconds> time{t - day};
  char text[40];
  std::snprintf(text, sizeof text, pattern, static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::int64_t Seconds(system_clock::time_point t) {
  return floor<std::chrono::seconds>(t).time_since_epoch().count();
}

}  // namespace

std::string IsoUtc(std::int64_t seconds) {
  return Format(seconds, "%04d-%02u-%02uT%02d:%02d:%02dZ");
}

std::string LogUtc(std::int64_t seconds) {
  return Format(seconds, "%04d-%02u-%02u %02d:%02d:%02d");
}

std::string CompactUtc(std::int64_t seconds) {
  return Format(seconds, "%04d%02u%02uT%02d%02d%02dZ");
}

std::string IsoUtc(system_clock::time_point t) {
  return IsoUtc(Seconds(t));
}

std::string LogUtc(system_clock::time_point t) {
  return LogUtc(Seconds(t));
}

std::optional<std::int64_t> ParseIsoUtc(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SSZ, 20 characters.
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
  if (text.size() != kShape.size()) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) {
      return std::nullopt;
    }
  }
  auto num = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = 0; i < n; ++i) {
      v = v * 10 + (text[at + i] - '0');
    }
    return v;
  };
  const year_month_day date{year{num(0, 4)}, month{static_cast<unsigned>(num(5, 2))},
                            day{static_cast<unsigned>(num(8, 2))}};
  const int h = num(11, 2), mi = num(14, 2), s = num(17, 2);
  if (!date.ok() || h > 23 || mi > 59 || s > 59) {
    return std::nullopt;
  }
  const std::int64_t seconds =
      (sys_days(date).time_since_epoch().count() * std::int64_t{86400}) + h * 3600 + mi * 60 + s;
  if (!InLogYears(seconds)) {
    return std::nullopt;
  }
  return seconds;
}

}  // namespace orvake
