#include "network/Match.h"

#include <algorithm>

#include "files/RegularFile.h"
#include "formats/LogReader.h"
#include "network/CoincidenceFinder.h"

namespace orvake::network {

// What the log reader takes is what an echo message may carry.
static_assert(kLowestLogPeakDb == kLowestPeakDb && kHighestLogPeakDb == kHighestPeakDb);
static_assert(kHighestLogPeakHz == kHighestPeakHz);

std::vector<EchoEvent> ReadStationLog(const std::string& station, const std::string& file,
                                      std::vector<std::string>& problems) {
  // Opened without waiting and read only when it is a regular file of
  // sensible size: a FIFO or a device under a log's name is refused at once.
  const RegularFileText text = ReadRegularFile(file, kMostLogFileBytes);
  if (!text.Ok()) {
    throw Error("cannot read echo log " + file + ": it " + text.problem);
  }
  std::vector<EchoEvent> events;
  for (const EchoLogRow& row : ReadEchoLog(text.bytes, file, problems)) {
    EchoEvent e;
    e.station = station;
    e.startUtc = row.startUtc;
    e.durationS = std::clamp(row.durationS, 1, kMostEchoSeconds);
    e.peakDb = std::clamp(row.peakDb, kLowestPeakDb, kHighestPeakDb);
    e.peakHz = std::clamp(row.peakHz, 0, kHighestPeakHz);
    events.push_back(std::move(e));
  }
  return events;
}

std::string MatchLogs(const MatchOptions& options, std::vector<std::string>& problems) {
  std::vector<EchoEvent> all;
  for (const auto& [station, file] : options.logs) {
    auto events = ReadStationLog(station, file, problems);
    all.insert(all.end(), std::make_move_iterator(events.begin()),
               std::make_move_iterator(events.end()));
  }
  std::string csv = kCoincidenceHeader;
  for (const Coincidence& c : FindCoincidences(std::move(all), options.windowS)) {
    csv += CoincidenceRow(c);
  }
  return csv;
}

}  // namespace orvake::network
