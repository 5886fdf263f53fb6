#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cli/CommandLine.h"

namespace orvake::network {

using cli::UsageError;

struct WatchOptions {
  std::string broker;  // mqtt://HOST:PORT or mqtts://HOST:PORT
  std::string user;
  std::string passwordFile;
  std::string caFile;  // empty: the system's CAs
  double windowS = 2.0;
  int horizonMin = 60;
  double maxDistanceKm = 1000.0;
  std::string outDir = ".";
};

struct MatchOptions {
  double windowS = 2.0;
  double maxDistanceKm = 1000.0;
  std::string stationsFile;                               // empty: each log's Observer.ini
  std::vector<std::pair<std::string, std::string>> logs;  // station id, echo log
};

struct CommandLine {
  enum class Command { kNone, kWatch, kMatch };
  Command command = Command::kNone;
  bool help = false;
  bool version = false;
  WatchOptions watch;
  MatchOptions match;
};

// orvake-network's command line: its option table, --help, the man page and
// the completion are made from it.
const cli::Program& NetworkProgram();

// Reads `args` (without the program name; the command comes first) by
// NetworkProgram's rules. Throws UsageError with a one-line message.
CommandLine ParseCommandLine(std::span<const std::string> args);

}  // namespace orvake::network
