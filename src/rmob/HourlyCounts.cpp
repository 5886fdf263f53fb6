/*
 * Sums the rows of hourly logs into one total per UTC hour, held in a map ordered by hour.
 * ReadFile loads a file and caps its messages, ReadText adds each parsed row or marks its hour as
 * not observed, and Echoes decides only when asked whether an hour has enough data. Nothing
 * detects repeats: the same file read twice doubles its hours.
 */
#include "rmob/HourlyCounts.h"

#include <algorithm>
#include <iterator>

#include "files/RegularFile.h"
#include "formats/LogReader.h"

namespace orvake::rmob {

namespace {

// The UTC hour that holds an instant (seconds since the epoch).
HourKey HourOf(std::int64_t seconds) {
  // Division truncates toward zero, so times before 1970 need a step down: -1 s gives 0 remainder
  // -1, hence hour -1.
  HourKey hour = seconds / 3600;
  if (seconds % 3600 < 0)
    --hour;
  return hour;
}

}  // namespace

std::optional<HourKey> ParseUtcHour(std::string_view text) {
  const auto seconds = ParseLogTime(text);
  if (!seconds)
    return std::nullopt;
  return HourOf(*seconds);
}

HourKey FirstHourOf(std::chrono::sys_days day) {
  return static_cast<HourKey>(day.time_since_epoch().count()) * kHoursPerDay;
}

std::chrono::sys_days DayOf(HourKey hour) {
  HourKey days = hour / kHoursPerDay;
  if (hour % kHoursPerDay < 0)
    --days;
  return std::chrono::sys_days(std::chrono::days(days));
}

bool HourlyCounts::Add(HourKey hour, std::int64_t echoes, double seconds) {
  // Creates the hour with zero totals on its first row.
  HourTotals& totals = hours_[hour];
  if (!AddCount(totals.echoes, echoes))
    return false;
  totals.seconds += seconds;
  return true;
}

const HourTotals* HourlyCounts::Find(HourKey hour) const {
  const auto it = hours_.find(hour);
  return it == hours_.end() ? nullptr : &it->second;
}

std::optional<std::int64_t> HourlyCounts::Echoes(HourKey hour, double minCoverage) const {
  const HourTotals* totals = Find(hour);
  // Coverage is summed over the hour's rows: at 0.5, two rows of 900 s are just enough.
  if (totals == nullptr || totals->notObserved || totals->seconds < minCoverage * kSecondsPerHour)
    return std::nullopt;
  return totals->echoes;
}

bool HasRowsBetween(const HourlyCounts& counts, HourKey first, HourKey end) {
  // The map is ordered, so the first key not below `first` settles it.
  const auto it = counts.Hours().lower_bound(first);
  return it != counts.Hours().end() && it->first < end;
}

void HourlyCounts::ReadFile(const std::filesystem::path& file, std::vector<std::string>& problems) {
  const std::string name = file.string();
  const RegularFileText text = ReadRegularFile(name, kMaxHourlyFileBytes);
  if (!text.Ok()) {
    problems.push_back(name + ": " + text.problem);
    return;
  }
  // Collected apart so that the cap counts this file's problems only: 13 found give 10 lines and
  // "and 3 more problems".
  std::vector<std::string> found;
  ReadText(text.bytes, name, found);
  const std::size_t shown = std::min(found.size(), kMaxProblemsPerFile);
  problems.insert(problems.end(), std::make_move_iterator(found.begin()),
                  std::make_move_iterator(found.begin() + static_cast<std::ptrdiff_t>(shown)));
  if (found.size() > shown) {
    problems.push_back(name + ": and " + std::to_string(found.size() - shown) + " more problems");
  }
}

void HourlyCounts::ReadText(std::string_view text, const std::string& name,
                            std::vector<std::string>& problems) {
  for (const HourlyLogRow& row : ReadHourlyLog(text, name, problems)) {
    const auto skip = std::find(choice_.skipQualities.begin(), choice_.skipQualities.end(),
                                row.quality) != choice_.skipQualities.end() &&
                      !row.quality.empty();
    if (skip || (choice_.meteors && !row.meteors)) {
      // One such row withholds the whole hour, whatever its other rows hold, yet the hour still
      // appears in Hours().
      HourTotals& totals = hours_[HourOf(row.hourStartUtc)];
      totals.notObserved = true;
      totals.seconds += row.seconds;
      continue;
    }
    // When counting meteors, a row without them has already left the loop, so the dereference has
    // a value.
    if (!Add(HourOf(row.hourStartUtc), choice_.meteors ? *row.meteors : row.echoes, row.seconds)) {
      problems.push_back(name + ":" + std::to_string(row.line) +
                         ": the echoes of this hour add up past what can be counted");
    }
  }
}

}  // namespace orvake::rmob
