/*
 * Defines the command line of the coincidence finder twice over: as constant tables that describe
 * the options, commands and exit statuses, and as a parser that turns the arguments into a
 * CommandLine. The generic cli::Parse works from the tables first; ParseCommandLine then adds the
 * rules checked here, such as which options watch needs and how an ID=ECHOLOG argument splits.
 * Those rules look options and commands up by their names as strings, so a name changed in a table
 * must change in the parser too. A broken rule throws UsageError. The same tables reach
 * orvake-docs through NetworkProgram, which makes the man page and bash completion from them.
 */
#include "network/CommandLine.h"

#include <cmath>
#include <limits>
#include <optional>

#include "network/CoincidenceFinder.h"
#include "network/EchoEvent.h"

namespace orvake::network {

namespace {

// The longest window and horizon that make sense: an echo lasts at most an
// hour, and a station's backlog older than a day is not live any more.
constexpr double kMostWindowS = 600.0;
// 1440 minutes. The horizon's option text and its error message spell this number out, as those of
// the window do 600, so a new limit must be changed there as well.
constexpr int kMostHorizonMin = 24 * 60;

// An entry with .commands = "watch" belongs to that command; window has none because match groups
// echoes by it too. The defaults here are text: the window's working default is kDefaultWindowS,
// and the horizon's is whatever WatchOptions starts with, so each pair must be kept equal by hand.
constexpr cli::Option kOptions[] = {
    {.name = "broker",
     .argument = "URL",
     .description = "The MQTT broker: mqtts://HOST:PORT (TLS) or mqtt://HOST:PORT; needed.",
     .group = "Broker",
     .commands = "watch"},
    {.name = "user",
     .argument = "U",
     .description = "The watcher's user at the broker; needed.",
     .group = "Broker",
     .commands = "watch"},
    {.name = "password-file",
     .argument = "F",
     .description = "A regular file of mode 0600 or 0400 holding the password on its first "
                    "line; needed. The password is never printed.",
     .group = "Broker",
     .completion = cli::Completion::kFile,
     .commands = "watch"},
    {.name = "ca-file",
     .argument = "F",
     .description = "The authority that signed the broker's certificate.",
     .defaultValue = "the system's authorities",
     .group = "Broker",
     .completion = cli::Completion::kFile,
     .commands = "watch"},
    {.name = "window",
     .argument = "SECONDS",
     .description = "Echoes of different stations that start within this time after a "
                    "group's first echo belong to its group.",
     .allowed = "SECONDS is a number from 0 to 600.",
     .defaultValue = "2",
     .group = "Coincidences"},
    {.name = "horizon",
     .argument = "MINUTES",
     .description = "How long echoes are kept for late arrivals (a station's backlog after "
                    "an outage): an older echo is dropped, and a coincidence is written this "
                    "long after its first echo. It bounds the memory.",
     .allowed = "MINUTES is a whole number from 1 to 1440.",
     .defaultValue = "60",
     .group = "Coincidences",
     .commands = "watch"},
    {.name = "out",
     .argument = "DIR",
     .description = "The folder that coincidences-YYYY-MM.csv is appended to (made if "
                    "missing).",
     .defaultValue = "the current folder",
     .group = "Output",
     .completion = cli::Completion::kFolder,
     .commands = "watch"},
    cli::kHelpOption,
    cli::kVersionOption,
};

// ParseCommandLine compares the name with "match" and treats anything else as watch, so a third
// command needs a branch of its own there.
constexpr cli::Command kCommands[] = {
    {"watch",
     "Subscribes to orvake/v1/+/echo with a kept session (a fixed client id, QoS 1), "
     "appends each coincidence to DIR/coincidences-YYYY-MM.csv (columns start_utc, "
     "station_count, stations, peaks_db, peaks_hz, ids) and publishes it on "
     "orvake/v1/coincidence, once, when no echo it still takes can change it (the "
     "horizon and the window after its first echo), so the CSV holds one line per final "
     "coincidence, as match prints. It runs until SIGTERM or SIGINT, then writes the "
     "coincidences it holds as they stand."},
    {"match",
     "Prints the same CSV on standard output from stations' echo logs, each "
     "coincidence once with its final stations."},
};

constexpr cli::ExitStatus kExitStatuses[] = {
    {cli::kExitOk, "all went well"},
    {cli::kExitFailure,
     "an error (an echo log or the CSV that could not be read or written, the "
     "broker's settings, a login the broker refused five times in a row); a lost "
     "broker is told and tried again until the watcher is stopped"},
    {cli::kExitUsage, "a wrong command line"},
    cli::kFaultStatus,
};

constexpr std::string_view kExamples[] = {
    "orvake-network watch --broker mqtts://hub:8883 --user w --password-file w.pw",
    "orvake-network match --window 3 A=a/echoes-2026-12.csv B=b/echoes-2026-12.csv",
};

// The positional entry holds for the whole program, not for one command. That match needs at least
// one log and watch takes none is therefore checked in ParseCommandLine.
constexpr cli::Program kProgram{
    .name = "orvake-network",
    .summary = "find meteor echoes that several ORVAKE stations heard",
    .description =
        "Stations publish each echo to an MQTT broker on orvake/v1/ID/echo. The "
        "echoes are taken in order of their start; the earliest echo not yet in a "
        "group starts one, which takes the earliest echo of each other station "
        "starting within the window after it. A group of at least two stations is "
        "a coincidence.",
    .options = kOptions,
    .commands = kCommands,
    .positional = {.name = "ID=ECHOLOG",
                   .noun = "echo log",
                   .description = "For match: a station's id and one of its echo logs "
                                  "(echoes-YYYY-MM.csv); at least one.",
                   .max = std::numeric_limits<std::size_t>::max(),
                   .completion = cli::Completion::kFile},
    .exitStatuses = kExitStatuses,
    .examples = kExamples,
};

}  // namespace

// The table has static storage, so the reference stays valid for as long as the program runs.
const cli::Program& NetworkProgram() {
  return kProgram;
}

// Help and version return before the checks below, so --help without a broker is no error here;
// the command and its options then keep their initial values.
CommandLine ParseCommandLine(std::span<const std::string> args) {
  const cli::Parsed parsed = cli::Parse(kProgram, args);
  CommandLine cl;
  cl.help = parsed.Has("help");
  cl.version = parsed.Has("version");
  if (cl.help || cl.version) {
    return cl;
  }
  // Read before the commands part ways, since both use it: a bad window is reported ahead of a
  // missing log or broker.
  const double windowS =
      cli::NumberOption(parsed, "window", 0.0, kMostWindowS,
                        " is not a number of seconds from 0 to 600", std::chars_format::fixed)
          .value_or(kDefaultWindowS);

  if (parsed.CommandName() == "match") {
    cl.command = CommandLine::Command::kMatch;
    cl.match.windowS = windowS;
    if (parsed.Arguments().empty()) {
      throw UsageError("no echo log given (match takes ID=ECHOLOG...)");
    }
    for (const std::string& text : parsed.Arguments()) {
      const auto eq = text.find('=');
      // The test for npos must come first, as the other two rely on a real position. "A=" has its
      // sign at 1 and size 2, so the empty file name is refused.
      if (eq == std::string::npos || eq + 1 == text.size() || !ValidStationId(text.substr(0, eq))) {
        throw UsageError(cli::Quoted(text) +
                         " is not ID=ECHOLOG (an id of letters, digits, _ and -, then a file)");
      }
      // Splitting at the first sign lets a file name hold more of them: "A=x=1.csv" gives station
      // A and file x=1.csv. An id may come again with another log; each pair is added in the order
      // given.
      cl.match.logs.emplace_back(text.substr(0, eq), text.substr(eq + 1));
    }
    return cl;
  }

  cl.command = CommandLine::Command::kWatch;
  if (!parsed.Arguments().empty()) {
    throw UsageError("unexpected argument " + cli::Quoted(parsed.Arguments().front()) +
                     " (watch takes none)");
  }
  WatchOptions& w = cl.watch;
  // This loop is what allows the three values to be dereferenced unchecked below; an option
  // dropped from it needs a check of its own. The first one missing, in this order, is the one
  // named.
  for (const char* name : {"broker", "user", "password-file"}) {
    if (!parsed.Has(name)) {
      throw UsageError("--" + std::string(name) + " is needed for watch");
    }
  }
  w.broker = *parsed.Value("broker");
  w.user = *parsed.Value("user");
  w.passwordFile = *parsed.Value("password-file");
  w.caFile = parsed.Value("ca-file").value_or("");
  w.windowS = windowS;
  if (const auto v = parsed.Value("horizon")) {
    const auto n = cli::ParseNumber<double>(*v, std::chars_format::fixed);
    // Whole numbers are told by comparing with the floor: 90.5 has floor 90 and is refused. A NaN
    // would pass both range tests, but fails here because it is unequal to everything. What
    // remains is whole and from 1 to 1440, so the cast to int is exact.
    if (!n || *n < 1 || *n > kMostHorizonMin || *n != std::floor(*n)) {
      throw UsageError("--horizon " + cli::Quoted(*v) +
                       " is not a whole number of minutes from 1 to 1440");
    }
    w.horizonMin = static_cast<int>(*n);
  }
  if (const auto v = parsed.Value("out")) {
    w.outDir = *v;
  }
  return cl;
}

}  // namespace orvake::network
