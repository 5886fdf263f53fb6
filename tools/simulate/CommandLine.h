#pragma once

#include <span>
#include <string>

#include "simulate/Simulation.h"

namespace orvake::simulate {

struct CommandLine {
  SimulationOptions options;
  bool help = false;
  bool version = false;
};

// orvake-simulate [--hours H] [--start "YYYY-MM-DD HH:MM:SS"] [--seed N]
//                 [--noise DB|off] [--shower RATE] OUT.wav TRUTH.csv
// `args` without the program name; options may also be written --opt=VALUE.
// Throws UsageError with a one-line message.
CommandLine ParseCommandLine(std::span<const std::string> args);

std::string UsageLine();

}  // namespace orvake::simulate
