#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "clock/Clock.h"

namespace orvake {

using TimePoint = std::chrono::system_clock::time_point;

// The fields as "YYYY-MM-DD HH:MM:SS".
std::string FormatDateTime(const ClockFields& t);

// The wall clock of the process's time zone (TZ) and UTC at `t`.
ClockFields LocalFields(TimePoint t);
ClockFields UtcFields(TimePoint t);

// The instant a clock reads as UTC fields (whole seconds).
TimePoint FromUtcFields(const ClockFields& utc);
// The instant of a clock's UTC reading now.
TimePoint UtcNowInstant(const Clock& clock);

// The start of the UTC hour that holds `t` (whole hours since the epoch).
TimePoint UtcHourStart(TimePoint t);

// "YYYY-MM" of the UTC month that holds `t`: the month part of the logs'
// file names.
std::string UtcMonthText(TimePoint t);

// A count of half seconds as seconds, without needless decimals: 240 gives
// "120", 239 gives "119.5".
std::string FormatHalfSeconds(std::int64_t halves);

}  // namespace orvake
