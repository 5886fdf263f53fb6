#pragma once

#include <string>

#include "echo/Echo.h"

namespace orvake {

// The echo log's header and one row of it:
//   start,duration_s,peak_db,peak_hz,start_utc
// start in local time, peak_db with one decimal, peak_hz the frequency of
// the strongest bin in the echo's highest second, start_utc in UTC.
inline constexpr const char* kEchoLogHeader = "start,duration_s,peak_db,peak_hz,start_utc\n";
std::string EchoRow(const Echo& echo);

}  // namespace orvake
