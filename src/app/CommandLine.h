#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "audio/InputSpec.h"
#include "care/DiskSpace.h"
#include "cli/CommandLine.h"
#include "web/HttpAddress.h"

namespace orvake {

// The options of `orvake`.
struct StationOptions {
  bool headless = false;  // no window: errors go to standard error
  std::string dir;        // the station folder; empty: the current folder
  InputSpec input;        // kAuto unless --input was given; --input-format in its raw
  std::string clipsDir;   // --clips: each echo's clip and picture go there; empty: none
  std::optional<web::HttpAddress> http;  // where the station's web page listens; none: no socket
  std::optional<int> keepChartsDays;     // --keep-charts: charts older are removed
  std::optional<std::uint64_t> minFreeBytes;  // --min-free: oldest charts go to keep this free
  bool help = false;                          // --help (-h): print the help and end
  bool version = false;                       // --version: print the version and end
  bool listInputs = false;                    // --list-inputs: print the inputs there are and end
};

// What the command line asked for, or why it is wrong.
struct CommandLineResult {
  std::optional<StationOptions> options;
  std::string error;  // one line without the program's name, set when options is empty
};

// The station's command line: its option table, --help, the man page and
// the completion are made from it.
const cli::Program& StationProgram();

// Reads the arguments after the program's name by StationProgram's rules.
CommandLineResult ParseStationCommandLine(std::span<const std::string_view> args);

// The usage error of a --min-free of `minFreeBytes` on the station folder's
// disk `disk`: one line when the disk is not even that large (the target
// could never be met and every chart would go as soon as it is saved); ""
// when it is, or when the disk could not be asked.
std::string MinFreeProblem(std::uint64_t minFreeBytes, const std::optional<DiskSpace>& disk);

// "1.0.0": what --version prints after the program's name.
const char* StationVersion();

}  // namespace orvake
