#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "audio/InputSpec.h"
#include "web/HttpAddress.h"

namespace orvake {

inline constexpr const char* kUsage =
    "usage: orvake [--headless] [--dir DIR] "
    "[--input pulse[:SOURCE]|alsa[:DEVICE]|pipe:COMMAND|stdin|demo[:SEED]] "
    "[--input-format ENC:RATE[:CHANNELS]] [--http ADDR:PORT] [--keep-charts DAYS] [--min-free SIZE] "
    "| --list-inputs | --version | --help";

// The options of `orvake`.
struct StationOptions {
  bool headless = false;  // no window: errors go to standard error
  std::string dir;        // the station folder; empty: the current folder
  InputSpec input;        // kAuto unless --input was given; --input-format in its raw
  std::optional<web::HttpAddress> http;  // where the station's web page listens; none: no socket
  std::optional<int> keepChartsDays;         // --keep-charts: charts older are removed
  std::optional<std::uint64_t> minFreeBytes;  // --min-free: oldest charts go to keep this free
  bool help = false;                     // --help (-h): print the usage and end
  bool version = false;                  // --version: print the version and end
  bool listInputs = false;  // --list-inputs: print the inputs there are and end
};

// What the command line asked for, or why it is wrong.
struct CommandLineResult {
  std::optional<StationOptions> options;
  std::string error;  // one line without the program's name, set when options is empty
};

// Reads the arguments after the program's name. Options may be given as
// "--dir DIR" or "--dir=DIR"; each at most once.
CommandLineResult ParseStationCommandLine(std::span<const std::string_view> args);

// "1.0.0": what --version prints after the program's name.
const char* StationVersion();

}  // namespace orvake
