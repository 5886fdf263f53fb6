#include "replay/CommandLine.h"

#include <optional>
#include <string_view>

#include "replay/ReplayError.h"
#include "replay/ReplayTime.h"

namespace orvake::replay {

std::string UsageLine() {
  return "usage: orvake-replay [--dir DIR] [--start \"YYYY-MM-DD HH:MM:SS\"] [--echo-log FILE] "
         "[--hourly FILE] [--no-partial] [--exact] RECORDING (- for standard input)";
}

CommandLine ParseCommandLine(std::span<const std::string> args) {
  CommandLine cl;
  std::optional<std::string> recording;
  bool optionsEnded = false;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      if (arg.empty())
        throw UsageError("the recording name is empty");
      if (recording)
        throw UsageError("more than one recording given: '" + arg + "'");
      recording = arg;
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      cl.help = true;
      continue;
    }
    if (arg == "--no-partial") {
      cl.options.partial = false;
      continue;
    }
    if (arg == "--exact") {
      cl.options.exact = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    if (const auto eq = arg.find('='); eq != std::string::npos && arg.starts_with("--")) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    if (name != "--dir" && name != "--start" && name != "--echo-log" && name != "--hourly") {
      throw UsageError("unknown option '" + arg + "'");
    }
    if (!value) {
      if (i + 1 >= args.size())
        throw UsageError("option " + name + " needs a value");
      value = args[++i];
    }
    if (value->empty())
      throw UsageError("option " + name + " needs a value");
    if (name == "--dir") {
      cl.options.stationDir = *value;
    } else if (name == "--start") {
      cl.options.start = ParseDateTime(*value);
      if (!cl.options.start) {
        throw UsageError("--start '" + *value +
                         "' is not a local time of the form \"YYYY-MM-DD HH:MM:SS\"");
      }
    } else if (name == "--echo-log") {
      cl.options.echoLog = *value;
    } else {
      cl.options.hourly = *value;
    }
  }
  if (!recording && !cl.help)
    throw UsageError("no recording given");
  if (recording)
    cl.options.recording = *recording;
  return cl;
}

}  // namespace orvake::replay
