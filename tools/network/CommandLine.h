#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "error/Error.h"

namespace orvake::network {

class UsageError : public Error {
 public:
  using Error::Error;
};

struct WatchOptions {
  std::string broker;  // mqtt://HOST:PORT or mqtts://HOST:PORT
  std::string user;
  std::string passwordFile;
  std::string caFile;  // empty: the system's CAs
  double windowS = 2.0;
  int horizonMin = 60;
  std::string outDir = ".";
};

struct MatchOptions {
  double windowS = 2.0;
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

// orvake-network watch --broker URL --user U --password-file F [--ca-file F]
//                      [--window SECONDS] [--horizon MINUTES] [--out DIR]
// orvake-network match [--window SECONDS] ID=ECHOLOG...
// `args` without the program name. Throws UsageError with a one-line message.
CommandLine ParseCommandLine(std::span<const std::string> args);

std::string UsageText();

}  // namespace orvake::network
