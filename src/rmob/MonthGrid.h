#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace orvake::rmob {

inline constexpr int kHoursPerDay = 24;
// Every month file and colorgramme has room for the longest month.
inline constexpr int kMaxDaysPerMonth = 31;

// Echoes per UTC hour for every day of one month; an hour without data has no
// count.
struct MonthGrid {
  std::chrono::year_month month;
  int days = 0;                                    // 28 … 31
  std::vector<std::optional<std::int64_t>> cells;  // days × 24, day by day

  // `day` 1 … days, `hour` 0 … 23.
  const std::optional<std::int64_t>& At(int day, int hour) const {
    return cells[static_cast<std::size_t>((day - 1) * kHoursPerDay + hour)];
  }
  bool HasData() const;
  // The largest count of the month, 0 when there is none.
  std::int64_t Max() const;
};

// A month with no data in any hour.
MonthGrid EmptyMonth(std::chrono::year_month month);

}  // namespace orvake::rmob
