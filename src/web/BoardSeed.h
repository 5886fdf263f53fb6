#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "web/StatusBoard.h"

namespace orvake::web {

// Fills `board` once, at start-up, from the station folder: the saved charts
// of `prefix`, the hours of this month and the one before from the hourly
// logs, and the last hour's echoes from the echo log. From then on the
// program adds to the board as it goes; requests never read the folder.
void SeedBoard(StatusBoard& board, const std::filesystem::path& stationDir,
               const std::string& prefix, std::chrono::system_clock::time_point now);

}  // namespace orvake::web
