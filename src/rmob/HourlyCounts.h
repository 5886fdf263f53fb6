#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rmob/MonthGrid.h"

namespace orvake::rmob {

// A UTC clock hour: whole hours since 1970-01-01 00:00 UTC.
using HourKey = std::int64_t;

inline constexpr double kSecondsPerHour = 3600.0;

// The UTC hour that holds the instant written in `text`:
//   YYYY-MM-DD HH:MM[:SS[.fraction]] [zone]
// The date and time may also be joined by "T"; the zone, if any, is "Z",
// "UTC", "GMT" or an offset "+HH", "+HHMM", "+HH:MM" (or "-"), and a time
// with an offset is moved to UTC. Without a zone the time is UTC. Anything
// else, or an impossible date or time, gives nothing.
std::optional<HourKey> ParseUtcHour(std::string_view text);

// The first hour of a UTC day, and the day that holds an hour.
HourKey FirstHourOf(std::chrono::sys_days day);
std::chrono::sys_days DayOf(HourKey hour);

// What was recorded in one UTC hour, summed over every row for it.
struct HourTotals {
  std::int64_t echoes = 0;
  double seconds = 0.0;  // seconds of sound handled in the hour
  // A row of the hour has a quality that is skipped, or (counting meteors)
  // no meteor count: the hour is written as not observed.
  bool notObserved = false;
};

// What an hour's count is: the echoes (the chart's count, as always) or the
// meteors among them (the hourly log's meteors column), and the hours of
// which qualities (good, noisy, saturated, interfered, partial) are left out
// as not observed.
struct CountChoice {
  bool meteors = false;
  std::vector<std::string> skipQualities;
};

// The hourly rows of any number of CSV files, added per UTC hour. Columns:
//   hour_start_local,hour_start_utc,echoes,seconds_recorded
// with an optional header line naming them. Echoes are whole numbers,
// seconds a plain decimal from 0 to 3600. Rows are read and checked by the
// logs' reader (formats/LogReader.h).
// A month of hourly rows is about 60 KB; a file larger than this is not one
// and is refused unread.
inline constexpr std::uint64_t kMaxHourlyFileBytes = 1024 * 1024;
// Problems reported for one file; the rest are counted in one more line.
inline constexpr std::size_t kMaxProblemsPerFile = 10;

class HourlyCounts {
 public:
  explicit HourlyCounts(CountChoice choice = {}) : choice_(std::move(choice)) {}

  // Adds every readable row of the file. An unreadable file, one that is not
  // a regular file or is larger than kMaxHourlyFileBytes, a header with
  // other columns (the file is skipped) and every malformed row (the row is
  // skipped) add a message "FILE:LINE: reason" to `problems`: at most
  // kMaxProblemsPerFile, then "FILE: and N more problems".
  void ReadFile(const std::filesystem::path& file, std::vector<std::string>& problems);
  // Adds the rows of CSV text; `name` is used in the messages.
  void ReadText(std::string_view text, const std::string& name, std::vector<std::string>& problems);

  // Adds one row's counts to its hour; false (and nothing added) when the
  // hour's echoes would overflow.
  [[nodiscard]] bool Add(HourKey hour, std::int64_t echoes, double seconds);

  bool Empty() const { return hours_.empty(); }
  // The latest hour that has a row; Empty() must be false.
  HourKey LastHour() const { return hours_.rbegin()->first; }
  // The totals of an hour that has at least one row.
  const HourTotals* Find(HourKey hour) const;
  // The hour's echoes (or meteors) if it has data: rows whose seconds add up
  // to at least `minCoverage` (0 to 1) of the hour, none of them left out by
  // the CountChoice. An hour without rows has no data.
  std::optional<std::int64_t> Echoes(HourKey hour, double minCoverage) const;
  const std::map<HourKey, HourTotals>& Hours() const { return hours_; }

 private:
  CountChoice choice_;
  std::map<HourKey, HourTotals> hours_;
};

// Whether any hour from `first` up to (not including) `end` has a row.
bool HasRowsBetween(const HourlyCounts& counts, HourKey first, HourKey end);

}  // namespace orvake::rmob
