/*
 * Sizes a month's hour grid from the calendar and scans it; a Max of 0 can mean zero counts or no
 * data, and HasData tells which.
 */
#include "rmob/MonthGrid.h"

#include <algorithm>

namespace orvake::rmob {

bool MonthGrid::HasData() const {
  return std::any_of(cells.begin(), cells.end(), [](const auto& c) { return c.has_value(); });
}

std::int64_t MonthGrid::Max() const {
  std::int64_t top = 0;
  for (const auto& c : cells) {
    if (c)
      top = std::max(top, *c);
  }
  return top;
}

MonthGrid EmptyMonth(std::chrono::year_month month) {
  using namespace std::chrono;
  MonthGrid grid;
  grid.month = month;
  // February 2024 gives 29 days, so 696 empty cells.
  grid.days = static_cast<int>(unsigned((month / last).day()));
  grid.cells.resize(static_cast<std::size_t>(grid.days * kHoursPerDay));
  return grid;
}

}  // namespace orvake::rmob
