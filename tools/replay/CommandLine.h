#pragma once

#include <span>
#include <string>

#include "replay/Replay.h"

namespace orvake::replay {

struct CommandLine {
  ReplayOptions options;
  bool help = false;     // --help / -h: show the usage and do nothing else
  bool version = false;  // --version: show the version and do nothing else
};

// orvake-replay [--dir DIR] [--start "YYYY-MM-DD HH:MM:SS"] [--echo-log FILE]
//               [--hourly FILE] [--no-partial] [--exact] RECORDING
// orvake-replay --help | --version
// `args` without the program name. Options may also be written --opt=VALUE
// and may follow the recording; "--" ends the options. Throws UsageError with
// a one-line message.
CommandLine ParseCommandLine(std::span<const std::string> args);

// The synopsis above, on one line.
std::string UsageLine();

}  // namespace orvake::replay
