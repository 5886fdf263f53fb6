#pragma once

#include <span>
#include <string>

#include "cli/CommandLine.h"
#include "simulate/Simulation.h"

namespace orvake::simulate {

struct CommandLine {
  SimulationOptions options;
  bool help = false;
  bool version = false;
};

// orvake-simulate's command line: its option table, --help, the man page and
// the completion are made from it.
const cli::Program& SimulateProgram();

// Reads `args` (without the program name) by SimulateProgram's rules. Throws
// UsageError with a one-line message.
CommandLine ParseCommandLine(std::span<const std::string> args);

}  // namespace orvake::simulate
