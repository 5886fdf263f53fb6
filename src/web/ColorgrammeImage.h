#pragma once

#include <QImage>
#include <chrono>
#include <map>
#include <string>

#include "web/StatusBoard.h"

namespace orvake::web {

// This month's colorgramme (the UTC month that holds `now`) from the hour
// tallies: one cell per day and UTC hour, hours without any recording shown
// as having no data. `station` goes into the title.
QImage DrawColorgramme(const std::map<std::chrono::system_clock::time_point, HourTotals>& hours,
                       std::chrono::system_clock::time_point now, const std::string& station);

}  // namespace orvake::web
