#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "snapshot/Clock.h"

namespace orvake::replay {

using TimePoint = std::chrono::system_clock::time_point;

// "YYYY-MM-DD HH:MM:SS", exactly 19 characters, a real calendar date and a
// time of 00:00:00 to 23:59:59. Anything else gives nothing.
std::optional<ClockFields> ParseDateTime(std::string_view text);

// The fields as "YYYY-MM-DD HH:MM:SS".
std::string FormatDateTime(const ClockFields& t);

// The wall clock of the process's time zone (TZ) and UTC at `t`.
ClockFields LocalFields(TimePoint t);
ClockFields UtcFields(TimePoint t);

// The start of the local clock hour that holds `t`: `t` less its local
// minutes, seconds and fraction. Two local hours of the same name (the hour
// repeated when summer time ends) give two different instants.
TimePoint LocalHourStart(TimePoint t);

// Whole seconds as H:MM:SS (hours not limited to two digits).
std::string FormatDuration(std::int64_t seconds);

// A count of half seconds as seconds, without needless decimals: 240 gives
// "120", 239 gives "119.5".
std::string FormatHalfSeconds(std::int64_t halves);

}  // namespace orvake::replay
