#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvake {

// UTC instants as the station's files and messages write them, on
// std::chrono's civil calendar (proleptic Gregorian). The instants are whole
// seconds since 1970-01-01 00:00:00 UTC, in the years a log may hold
// (formats/LogReader.h's InLogYears) or at least within years 0 to 9999.

// "2026-12-16T12:00:05Z" and back; the parse takes only that exact form
// (20 characters, a real date and time), in the years a log may hold.
std::string IsoUtc(std::int64_t seconds);
std::optional<std::int64_t> ParseIsoUtc(std::string_view text);
// "2026-12-16 12:00:05", as the logs and the coincidence CSV write it.
std::string LogUtc(std::int64_t seconds);
// "20261216T120005Z", as an echo's id holds its start.
std::string CompactUtc(std::int64_t seconds);

// The same texts of a clock's instant, its fraction of a second dropped.
std::string IsoUtc(std::chrono::system_clock::time_point t);
std::string LogUtc(std::chrono::system_clock::time_point t);

}  // namespace orvake
