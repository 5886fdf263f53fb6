/*
 * Describes orvake-replay's options, exit statuses, examples and files in constant tables and
 * turns the program's arguments into a CommandLine. The tables hang together in kProgram, which
 * ReplayProgram hands out and ParseCommandLine passes to cli::Parse. What Parse returns is looked
 * up by option name, and the values that need more than a string (a time, a thread count, two
 * output files that must differ) are checked here and refused with a UsageError.
 */
#include "replay/CommandLine.h"

#include <charconv>
#include <string>
#include <system_error>

#include "files/OutputFile.h"
#include "replay/ReplayError.h"
#include "replay/ReplayTime.h"

namespace orvake::replay {

namespace {

using cli::Completion;

// The help text of --threads has its range written out as 1 to 256, so a change here needs the
// same change there.
constexpr int kMaxThreads = 256;

// ParseCommandLine looks the options up by these names; a name changed here must change there too,
// since the compiler does not tie the two strings together.
constexpr cli::Option kOptions[] = {
    {.name = "dir",
     .argument = "DIR",
     .description = "The station folder: Create.txt and Header.txt are read from it and the "
                    "charts are written into it.",
     .defaultValue = "the current folder",
     .group = "Station folder",
     .completion = Completion::kFolder},
    {.name = "start",
     .argument = "\"YYYY-MM-DD HH:MM:SS\"",
     .description = "The local time of the recording's first sample, which names the charts "
                    "and the hours.",
     .defaultValue = "the file's modification time less the recording's length",
     .group = "Input"},
    {.name = "echo-log",
     .argument = "FILE",
     .description = "Write the echoes to FILE, in the columns of the station's "
                    "echoes-YYYY-MM.csv.",
     .defaultValue = "no echo log",
     .group = "Output",
     .completion = Completion::kFile},
    {.name = "hourly",
     .argument = "FILE",
     .description = "Write the echoes per UTC hour to FILE, in the columns of the station's "
                    "hourly-YYYY-MM.csv, which orvake-report reads.",
     .defaultValue = "no hourly table",
     .group = "Output",
     .completion = Completion::kFile},
    {.name = "no-partial",
     .description = "Do not save the chart in progress at the end of the recording.",
     .group = "Output"},
    {.name = "exact",
     .description = "Analyse every block with the exact transform. Without it a fast "
                    "transform is used wherever its error bound shows that the result cannot "
                    "differ; the charts, counts and logs are the same either way.",
     .group = "Output"},
    {.name = "threads",
     .argument = "N",
     .description = "Analyse on N threads (1 to 256). The output is the same for any N.",
     .defaultValue = "the cores this process may run on",
     .group = "Output"},
    cli::kHelpOption,
    cli::kVersionOption,
};

// The last entry is a base to which the signal's number is added: SIGINT, signal 2, gives 130 and
// SIGTERM, signal 15, gives 143.
constexpr cli::ExitStatus kExitStatuses[] = {
    {cli::kExitOk, "the whole recording was replayed and every chart saved"},
    {cli::kExitFailure, "a chart could not be saved, the recording is shorter than its "
                        "header says, or the replay could not go on (the reason on standard "
                        "error)"},
    {cli::kExitUsage, "a wrong command line, or a start time the run cannot represent"},
    cli::kFaultStatus,
    {128, "plus the signal's number: stopped by SIGINT, SIGTERM or SIGHUP"},
};

constexpr std::string_view kExamples[] = {
    "orvake-replay --dir station --start \"2026-12-14 21:00:00\" \\\n"
    "    --echo-log echoes.csv night.flac",
    "arecord -f S16_LE -r 48000 -t wav | orvake-replay --hourly hourly.csv -",
};

constexpr cli::FileEntry kFiles[] = {
    {"Create.txt", "In the station folder (--dir): the gain, f1 and f2 the replay uses."},
    {"Header.txt", "In the station folder: the charts' name prefix and header lines."},
    {"<prefix><yymmdd><hhmm>.png", "A chart of ten minutes of the recording."},
    {".orvake.lock", "Held while the replay works in the station folder."},
};

constexpr cli::Program kProgram{
    .name = "orvake-replay",
    .summary = "run the station's analysis on a recording",
    .description = "Runs the very same analysis as the station on a recording instead of "
                   "the sound card, on a simulated clock, and writes the same charts. It "
                   "prints the settings, one line per chart written and a total on standard "
                   "output; warnings, errors and the number of blocks that needed the exact "
                   "transform go to standard error. Any format libsndfile reads works (WAV, "
                   "FLAC, Ogg ...); the sound is mixed to mono and converted to 8192 "
                   "samples/s. MP3 is read from a file only.",
    .options = kOptions,
    .positional = {.name = "RECORDING",
                   .noun = "recording",
                   .description = "The recording to replay; - reads standard input (FIFOs "
                                  "work too).",
                   .min = 1,
                   .max = 1,
                   .completion = Completion::kFile},
    .exitStatuses = kExitStatuses,
    .examples = kExamples,
    .files = kFiles,
};

}  // namespace

const cli::Program& ReplayProgram() {
  return kProgram;
}

CommandLine ParseCommandLine(std::span<const std::string> args) {
  const cli::Parsed parsed = cli::Parse(kProgram, args);
  CommandLine cl;
  cl.help = parsed.Has("help");
  cl.version = parsed.Has("version");
  // The option switches something off, so its presence is turned round: without it the chart in
  // progress is saved.
  cl.options.partial = !parsed.Has("no-partial");
  cl.options.exact = parsed.Has("exact");
  // An option left out and one given as an empty string both end as an empty path, here and for
  // the two log files below.
  cl.options.stationDir = parsed.Value("dir").value_or("");
  if (const auto v = parsed.Value("start")) {
    cl.options.start = ParseDateTime(*v);
    // An unset start is an error in this block alone: where the option was left out, start stays
    // unset and parsing goes on.
    if (!cl.options.start) {
      throw UsageError("--start " + cli::Quoted(*v) +
                       " is not a local time of the form YYYY-MM-DD HH:MM:SS");
    }
  }
  if (const auto v = parsed.Value("threads")) {
    int n = 0;
    const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
    // from_chars stops at the first character that does not belong to the number, so reaching the
    // end of the text is part of the test: 8x yields 8 but stops before the x. 300 is read whole
    // and fails the range, a number too large for int fails through ec, and 0, which BlockPipeline
    // takes as every usable core, is refused.
    if (ec != std::errc() || end != v->data() + v->size() || n < 1 || n > kMaxThreads) {
      throw UsageError("--threads " + cli::Quoted(*v) + " is not a whole number from 1 to " +
                       std::to_string(kMaxThreads));
    }
    cl.options.threads = n;
  }
  cl.options.echoLog = parsed.Value("echo-log").value_or("");
  cl.options.hourly = parsed.Value("hourly").value_or("");
  const std::string echoLog = cl.options.echoLog.string();
  const std::string hourly = cl.options.hourly.string();
  // Both names must be there before they are compared, as two options left out are both empty and
  // would look alike.
  if (!echoLog.empty() && !hourly.empty() && SameOutput(echoLog, hourly)) {
    throw UsageError("--echo-log " + cli::Quoted(echoLog) + " and --hourly " + cli::Quoted(hourly) +
                     " are the same file; each needs its own");
  }
  // Guarded because front() on an empty list is undefined; recording then keeps its default.
  if (!parsed.Arguments().empty()) {
    cl.options.recording = parsed.Arguments().front();
  }
  return cl;
}

}  // namespace orvake::replay
