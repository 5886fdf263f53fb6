/*
 * Draws the current UTC month as a picture from the hour tallies. An empty month grid takes the
 * echo counts of the hours that fall inside it, then goes to the rmob drawing code with the
 * station's details. Those details are looked up afresh at each call, and no state is kept between
 * calls.
 */
#include "web/ColorgrammeImage.h"

#include <system_error>

#include "rmob/Colorgramme.h"
#include "rmob/MonthGrid.h"
#include "rmob/Observer.h"
#include "rmob/RmobError.h"

namespace orvake::web {

namespace {

rmob::Observer StationDetails(const std::string& station, const std::filesystem::path& dir) {
  const std::filesystem::path ini = dir / rmob::kObserverFile;
  std::error_code ec;
  if (std::filesystem::is_regular_file(ini, ec)) {
    try {
      return rmob::ReadObserver(ini);
    } catch (const rmob::RmobError&) {
      // A broken Observer.ini is the report tool's to tell; the page still
      // shows the month under the station's name.
    }
  }
  rmob::Observer observer;
  observer.observer = station;
  return observer;
}

}  // namespace

QImage DrawColorgramme(const std::map<std::chrono::system_clock::time_point, HourTotals>& hours,
                       std::chrono::system_clock::time_point now, const std::string& station,
                       const std::filesystem::path& stationDir, const std::string& version) {
  using namespace std::chrono;
  const year_month_day today{floor<days>(now)};
  rmob::MonthGrid grid = rmob::EmptyMonth(today.year() / today.month());
  const sys_days first = sys_days(grid.month / 1);
  for (const auto& [hour, totals] : hours) {
    // An entry with neither recorded time nor echoes keeps the cell EmptyMonth gave it, so it is
    // not drawn as a counted zero.
    if (totals.halfSeconds == 0 && totals.echoes == 0) {
      continue;
    }
    // Cells run hour by hour from midnight UTC on the 1st: the 3rd at 05:00 is cell 2 * 24 + 5 =
    // 53. The range test drops other months and keeps the index inside the grid.
    const auto h = duration_cast<std::chrono::hours>(hour - first).count();
    if (h < 0 || h >= grid.days * rmob::kHoursPerDay) {
      continue;
    }
    grid.cells[static_cast<std::size_t>(h)] = totals.echoes;
  }
  return rmob::DrawColorgramme(grid, StationDetails(station, stationDir), version);
}

}  // namespace orvake::web
