#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "logs/HourTally.h"

namespace orvake {

// The running hour's tally on disk, so that a run which ends without its
// shut-down (killed, a power cut) loses at most the last minute of it. The
// station folder holds it under kHourStateFileName while the station
// records; it is replaced whole (files/SafeFile) each minute and whenever an
// hour's row is written, and removed by a clean shut-down once the last
// hour's row is in the hourly log. A file found there at start-up is an
// hour whose row was never written.
inline constexpr const char* kHourStateFileName = "hour-in-progress.txt";

// The file's text, three lines of name=value:
//   hour_start_utc=2027-01-05 10:00:00
//   half_seconds=3268
//   echoes=51
std::string HourStateText(const HourCount& hour);

// The tally the text holds; nothing when it is not such a text (an hour
// start that is not a whole UTC hour, a negative or missing count, more or
// other lines).
std::optional<HourCount> ParseHourState(std::string_view text);

// The line said at start-up for the hour a run left:
// "the last run did not end cleanly: the hour 2027-01-05 10:00 is kept with
// 1,634 s recorded and 51 echoes".
std::string UncleanEndLine(const HourCount& hour);

}  // namespace orvake
