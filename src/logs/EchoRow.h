#pragma once

#include <optional>
#include <string>

#include "classify/EchoClass.h"
#include "echo/Echo.h"

namespace orvake {

// The echo log's header and one row of it:
//   start,duration_s,peak_db,peak_hz,start_utc,class,confidence
// start in local time, peak_db with one decimal, peak_hz the frequency of
// the strongest bin in the echo's highest second, start_utc in UTC, class
// one of EchoClassName's and confidence 0.00 to 1.00 (both empty for an echo
// not classified). Logs of earlier versions end after start_utc.
inline constexpr const char* kEchoLogHeader =
    "start,duration_s,peak_db,peak_hz,start_utc,class,confidence\n";
std::string EchoRow(const Echo& echo, const std::optional<EchoVerdict>& verdict = std::nullopt);

}  // namespace orvake
