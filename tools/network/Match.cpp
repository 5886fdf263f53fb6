/*
 * Runs the coincidence search over echo logs on disk instead of live messages. MatchLogs reads
 * each log through ReadStationLog, pools the events of all stations in one list, hands that to
 * FindCoincidences and builds the CSV in memory. Refused rows gather in the caller's list and do
 * not end the run, while an unreadable file throws and no CSV is returned.
 */
#include "network/Match.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "logs/LogReader.h"
#include "network/CoincidenceFinder.h"

namespace orvake::network {

std::vector<EchoEvent> ReadStationLog(const std::string& station, const std::string& file,
                                      std::vector<std::string>& problems) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw Error("cannot read echo log " + file + ": " + std::strerror(errno));
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    throw Error("cannot read echo log " + file + ": " + std::strerror(errno));
  }
  std::vector<EchoEvent> events;
  for (const EchoLogRow& row : ReadEchoLog(text.str(), file, problems)) {
    EchoEvent e;
    e.station = station;
    e.startUtc = row.startUtc;
    // Values outside the limits are pulled to the nearest bound and the echo is kept: a duration
    // of 0 becomes 1 second.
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
