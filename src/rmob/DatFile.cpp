/*
 * Renders a month grid as text, walking days and then hours so the lines come out in time order,
 * and leaves out hours without a value.
 */
#include "rmob/DatFile.h"

#include <cstdio>

namespace orvake::rmob {

std::string DatFileName(std::chrono::year_month month) {
  char text[32];
  std::snprintf(text, sizeof text, "RMOB-%04d%02u.dat", int(month.year()), unsigned(month.month()));
  return text;
}

std::string DatText(const MonthGrid& grid) {
  std::string out;
  for (int day = 1; day <= grid.days; ++day) {
    for (int hour = 0; hour < kHoursPerDay; ++hour) {
      const auto& count = grid.At(day, hour);
      if (!count)
        continue;
      char text[64];
      // A count of 7 on 3 May 2024 at 04h becomes "2024050304,04,7".
      std::snprintf(text, sizeof text, "%04d%02u%02d%02d,%02d,%lld\r\n", int(grid.month.year()),
                    unsigned(grid.month.month()), day, hour, hour, static_cast<long long>(*count));
      out += text;
    }
  }
  return out;
}

}  // namespace orvake::rmob
