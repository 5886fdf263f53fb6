#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "report/HourlyCounts.h"

namespace orvake::report {

// Echoes per UTC hour for every day of one month; an hour without data (no
// rows, or less than the coverage) has no count.
struct MonthGrid {
  std::chrono::year_month month;
  int days = 0;                                    // 28 … 31
  std::vector<std::optional<std::int64_t>> cells;  // days × 24, day by day

  // `day` 1 … days, `hour` 0 … 23.
  const std::optional<std::int64_t>& At(int day, int hour) const {
    return cells[static_cast<std::size_t>((day - 1) * kHoursPerDay + hour)];
  }
  bool HasData() const;
};

MonthGrid BuildMonthGrid(const HourlyCounts& counts, std::chrono::year_month month,
                         double minCoverage);

// The count at the 95th percentile of the month's hours with data (nearest
// rank), at least 1: the top of the colour scale.
std::int64_t ScaleTop(const MonthGrid& grid);

}  // namespace orvake::report
