#pragma once

#include <chrono>
#include <string>

#include "rmob/MonthGrid.h"

namespace orvake::rmob {

// "RMOB-YYYYMM.dat"
std::string DatFileName(std::chrono::year_month month);

// One line per UTC hour with data, in time order: "yyyymmddhh,hh,count",
// each ended by CR LF. Counts are written whole, without a limit.
std::string DatText(const MonthGrid& grid);

}  // namespace orvake::rmob
