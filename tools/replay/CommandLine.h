#pragma once

#include <span>
#include <string>

#include "cli/CommandLine.h"
#include "replay/Replay.h"

namespace orvake::replay {

struct CommandLine {
  ReplayOptions options;
  bool help = false;     // --help / -h: show the help and do nothing else
  bool version = false;  // --version: show the version and do nothing else
};

// orvake-replay's command line: its option table, --help, the man page and
// the completion are made from it.
const cli::Program& ReplayProgram();

// Reads `args` (without the program name) by ReplayProgram's rules. Throws
// UsageError with a one-line message.
CommandLine ParseCommandLine(std::span<const std::string> args);

}  // namespace orvake::replay
