#pragma once

#include <QImage>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "web/StatusBoard.h"

namespace orvake::web {

// This month's colorgramme (the UTC month that holds `now`) from the hour
// tallies, drawn as the month's RMOB colorgramme: one cell per day and UTC
// hour, hours without any recording shown as having no data. The station's
// details come from Observer.ini in `stationDir` when it can be read, else
// `station` names it.
QImage DrawColorgramme(const std::map<std::chrono::system_clock::time_point, HourTotals>& hours,
                       std::chrono::system_clock::time_point now, const std::string& station,
                       const std::filesystem::path& stationDir, const std::string& version);

}  // namespace orvake::web
