/*
 * Loads a status board from the station folder in three passes: chart names, hour totals merged
 * into one map, then recent echoes.
 */
#include "web/BoardSeed.h"

#include <map>
#include <vector>

#include "web/ChartFolder.h"
#include "web/StationLogs.h"

namespace orvake::web {

void SeedBoard(StatusBoard& board, const std::filesystem::path& stationDir,
               const std::string& prefix, std::chrono::system_clock::time_point now) {
  const ChartFolder folder(stationDir, prefix);
  std::vector<std::string> names;
  // The cast of -1 gives the largest size_t, so the limit never shortens the list.
  for (const ChartEntry& c : folder.List(static_cast<std::size_t>(-1))) {
    names.push_back(c.name);
  }
  board.SetCharts(folder.Stem(), names);

  const StationLogs logs(stationDir);
  std::map<TimePoint, HourTotals> hours;
  for (const auto month : {now - std::chrono::hours(24 * 32), now}) {
    for (const auto& [hour, totals] : logs.MonthHours(month)) {
      // Adding, not assigning, keeps both tallies when an hour comes up twice.
      hours[hour].echoes += totals.echoes;
      hours[hour].halfSeconds += totals.halfSeconds;
    }
  }
  board.AddHours(hours);
  const auto recent = logs.RecentEchoes(now);
  // Walked backwards, so the echo listed first is added last.
  for (auto it = recent.rbegin(); it != recent.rend(); ++it) {
    board.AddEcho(
        {it->startUtc, it->durationS, it->peakDb, it->peakHz, {}, it->className, it->confidence});
  }
}

}  // namespace orvake::web
