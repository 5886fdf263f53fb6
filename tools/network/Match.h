#pragma once

#include <string>
#include <vector>

#include "network/CommandLine.h"
#include "network/EchoEvent.h"
#include "network/StationRegistry.h"

namespace orvake::network {

// The echoes of one station's echo log, as the station would have published
// them (its clock not known). Rows the log reader refuses go to `problems`;
// a file that cannot be read throws orvake::Error naming it.
std::vector<EchoEvent> ReadStationLog(const std::string& station, const std::string& file,
                                      std::vector<std::string>& problems);

// The stations' positions from a stations file: one ID,LATITUDE,LONGITUDE
// line each (degrees; blank lines and lines starting with # are skipped).
// Throws orvake::Error naming the file and the line that does not read.
StationRegistry ReadStationsFile(const std::string& file);

// The coincidence CSV (header first) of the stations' logs: the echoes fed to
// the same grouping as the live watcher, each coincidence once with its final
// membership, by start. Stations further apart than the greatest distance
// are never grouped; their positions come from the stations file, else from
// the Observer.ini beside each log (a station without one is near every other).
std::string MatchLogs(const MatchOptions& options, std::vector<std::string>& problems);

}  // namespace orvake::network
