#include "web/ColorgrammeImage.h"

#include "report/Colorgramme.h"
#include "report/MonthGrid.h"

namespace orvake::web {

QImage DrawColorgramme(const std::map<std::chrono::system_clock::time_point, HourTotals>& hours,
                       std::chrono::system_clock::time_point now, const std::string& station) {
  using namespace std::chrono;
  const year_month_day today{floor<days>(now)};
  report::MonthGrid grid;
  grid.month = today.year() / today.month();
  grid.days = static_cast<int>(unsigned((grid.month / last).day()));
  grid.cells.assign(static_cast<std::size_t>(grid.days * 24), std::nullopt);
  const sys_days first = sys_days(grid.month / 1);
  for (const auto& [hour, totals] : hours) {
    if (totals.halfSeconds == 0 && totals.echoes == 0) {
      continue;
    }
    const auto h = duration_cast<std::chrono::hours>(hour - first).count();
    if (h < 0 || h >= grid.days * 24) {
      continue;
    }
    grid.cells[static_cast<std::size_t>(h)] = totals.echoes;
  }
  return report::DrawColorgramme(grid, station);
}

}  // namespace orvake::web
