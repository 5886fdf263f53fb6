#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvake {

// Reading back the CSV logs that LiveLogs writes: the echo log
//   start,duration_s,peak_db,peak_hz,start_utc[,class,confidence]
// and the hourly counts
//   hour_start_local,hour_start_utc,echoes,seconds_recorded
//   [,meteors,noise_floor_db,margin_db,interference_s,quality]
// in either layout (the bracketed columns came later; a month's file begun
// by an earlier version holds rows of both, under the old header), for the web page and the report
// tool alike. A log file is outside input (a hand-edited, corrupted or hostile file must not wrap a
// count or overflow the clock), so every row is checked and every refused row gives a problem
// "NAME:LINE: reason"; the rows around it still count.

// Timestamps a log may hold: from 1970-01-01 00:00:00 UTC up to the end of
// the year 2200. Later instants do not fit a clock of nanoseconds.
inline constexpr int kFirstLogYear = 1970;
inline constexpr int kLastLogYear = 2200;
// More echoes than this in one hour's row cannot be a real count.
inline constexpr std::int64_t kMostEchoesPerHour = 100000;
// An echo log row's values a station can write: a duration of 0 seconds up
// to a month (a log file's span), a finite band level within +-500 dB and a
// frequency from 0 Hz up to 100 kHz. "nan", "inf" and the like are refused.
inline constexpr int kMostLogEchoSeconds = 31 * 24 * 3600;
inline constexpr double kLowestLogPeakDb = -500.0;
inline constexpr double kHighestLogPeakDb = 500.0;
inline constexpr int kHighestLogPeakHz = 100000;
// A line longer than this is no row a station wrote (rows are under 100
// bytes); it is refused without being looked into.
inline constexpr std::size_t kMostLogLineBytes = 1024;
// The largest log file read whole: a month of a very busy station's echoes
// (about two million rows) fits well within it.
inline constexpr std::uint64_t kMostLogFileBytes = 256ull * 1024 * 1024;

// The instant written in `text`, in seconds since 1970-01-01 00:00 UTC (any
// year from 0000 to 9999; see InLogYears for the range a log may hold):
//   YYYY-MM-DD HH:MM[:SS[.fraction]] [zone]
// The date and time may also be joined by "T"; the zone, if any, is "Z",
// "UTC", "GMT" or an offset "+HH", "+HHMM", "+HH:MM" (or "-"), and a time
// with an offset is moved to UTC. Without a zone the time is UTC. Blanks and
// double quotes around it are ignored. Anything else, or an impossible date
// or time, gives nothing. A fraction of a second is dropped.
std::optional<std::int64_t> ParseLogTime(std::string_view text);
// Whether an instant (seconds since the epoch) lies in the years
// kFirstLogYear to kLastLogYear.
bool InLogYears(std::int64_t seconds);

// Adds `count` to `total` unless the sum would overflow; false then, and
// `total` is unchanged.
template <typename T>
[[nodiscard]] bool AddCount(T& total, std::int64_t count) {
  T sum{};
  if (__builtin_add_overflow(total, count, &sum)) {
    return false;
  }
  total = sum;
  return true;
}

struct HourlyLogRow {
  std::size_t line = 0;           // line number in the text
  std::int64_t hourStartUtc = 0;  // seconds since the epoch
  std::int64_t echoes = 0;        // 0 to kMostEchoesPerHour
  double seconds = 0.0;           // 0 to 3600
  // The later columns; nothing (empty text) in a row of the old layout or
  // where the station left them empty.
  std::optional<std::int64_t> meteors;  // 0 to echoes
  std::optional<double> noiseFloorDb;
  std::optional<double> marginDb;
  std::optional<std::int64_t> interferenceS;  // 0 to 3600
  std::string quality;  // good, noisy, saturated, interfered, partial or empty
};

struct EchoLogRow {
  std::size_t line = 0;
  std::string startLocal;  // as written
  int durationS = 0;
  double peakDb = 0.0;
  int peakHz = 0;
  std::int64_t startUtc = 0;  // seconds since the epoch
  // The later columns: the echo's class (underdense, overdense, aircraft,
  // impulse, carrier, noise) and confidence 0 to 1; empty and nothing in a
  // row of the old layout.
  std::string className;
  std::optional<double> confidence;
};

struct LogReadOptions {
  // Line number of the text's first line.
  std::size_t firstLine = 1;
  // The text starts at the file's start, so its first line may be the header.
  // A header with other columns skips the whole file (every number would be
  // taken from the wrong column).
  bool fromFileStart = true;
  // A last line without its line end may be a row still being written or
  // torn by a power cut; false leaves it out without a problem.
  bool readUnendedLine = true;
};

// The rows of a log's text, in order; `name` is used in the problems.
std::vector<HourlyLogRow> ReadHourlyLog(std::string_view text, const std::string& name,
                                        std::vector<std::string>& problems,
                                        const LogReadOptions& options = {});
std::vector<EchoLogRow> ReadEchoLog(std::string_view text, const std::string& name,
                                    std::vector<std::string>& problems,
                                    const LogReadOptions& options = {});

// The station's monthly log files: "echoes-YYYY-MM.csv" and
// "hourly-YYYY-MM.csv" of the UTC month that holds `month`.
std::string EchoLogFileName(std::chrono::system_clock::time_point month);
std::string HourlyLogFileName(std::chrono::system_clock::time_point month);

}  // namespace orvake
