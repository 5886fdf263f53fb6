#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "clock/Clock.h"
#include "logs/LogTime.h"

namespace orvake::replay {

using orvake::FormatDateTime;
using orvake::FormatHalfSeconds;
using orvake::LocalFields;
using orvake::TimePoint;
using orvake::UtcFields;

// "YYYY-MM-DD HH:MM:SS", exactly 19 characters, a real calendar date and a
// time of 00:00:00 to 23:59:59. Anything else gives nothing.
std::optional<ClockFields> ParseDateTime(std::string_view text);

}  // namespace orvake::replay
