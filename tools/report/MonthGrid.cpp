/*
 * Lays one month's hourly counts out as a flat grid, day by day, and finds the count at which the
 * colour scale ends.
 */
#include "report/MonthGrid.h"

#include <algorithm>
#include <cmath>

namespace orvake::report {

bool MonthGrid::HasData() const {
  return std::any_of(cells.begin(), cells.end(), [](const auto& c) { return c.has_value(); });
}

MonthGrid BuildMonthGrid(const HourlyCounts& counts, std::chrono::year_month month,
                         double minCoverage) {
  using namespace std::chrono;
  MonthGrid grid;
  grid.month = month;
  grid.days = static_cast<int>(unsigned((month / last).day()));
  const HourKey first = FirstHourOf(sys_days(month / 1));
  // Index i is the hours since the month began, as At expects: day 2, hour 3 is index 27.
  grid.cells.resize(static_cast<std::size_t>(grid.days * kHoursPerDay));
  for (std::size_t i = 0; i < grid.cells.size(); ++i)
    grid.cells[i] = counts.Echoes(first + static_cast<HourKey>(i), minCoverage);
  return grid;
}

std::int64_t ScaleTop(const MonthGrid& grid) {
  std::vector<std::int64_t> values;
  for (const auto& c : grid.cells) {
    if (c)
      values.push_back(*c);
  }
  if (values.empty())
    return 1;
  std::sort(values.begin(), values.end());
  // Ranks start at 1, hence the - 1 below: 10 values give ceil(9.5) = 10 and so index 9.
  const auto rank = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(values.size())));
  return std::max<std::int64_t>(1, values[std::max<std::size_t>(rank, 1) - 1]);
}

}  // namespace orvake::report
