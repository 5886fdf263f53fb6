/*
 * Describes the station's command line as constant tables and turns the arguments into checked
 * StationOptions. One table serves both as the reference text handed out by StationProgram and as
 * the grammar cli::Parse works from, so the described options and the accepted ones stay together.
 * ParseStationCommandLine reads each value out of the parse result, and every usage error on the
 * way ends in one handler that returns a single line of text instead of options. A --min-free size
 * is judged in two stages: its form during parsing, its fit to the disk in MinFreeProblem, once
 * the disk's figures are known.
 */
#include "app/CommandLine.h"

#include <vector>

#include "care/DiskSpace.h"
#include "version/Version.h"
#include "web/HttpAddress.h"

namespace orvake {

namespace {

using cli::Completion;

// The names are the keys ParseStationCommandLine looks up as plain strings. The compiler doesn't
// tie the two together, so a renamed option must be renamed there as well. The ranges and forms in
// the texts are prose too: the limits that count are in the parsing code.
constexpr cli::Option kOptions[] = {
    {.name = "input",
     .argument = "SPEC",
     .description = "The sound input.",
     .allowed = "pulse: the default source of the PulseAudio or PipeWire sound server; "
                "pulse:SOURCE: one of its sources; alsa: ALSA's default device; "
                "alsa:DEVICE: another (hw:1,0, plughw:1,0 ...); pipe:COMMAND: the raw "
                "samples that COMMAND (run by /bin/sh -c) writes on its standard output; "
                "stdin: raw samples from standard input; demo[:SEED]: a simulated sky "
                "(a shower night), paced in real time, to see the station work without "
                "a receiver. --list-inputs names the real ones.",
     .defaultValue = "the sound server if one answers, else ALSA's default device",
     .group = "Input",
     .completion = Completion::kInput,
     .choices = "pulse pulse: alsa alsa: pipe: stdin demo demo:"},
    {.name = "input-format",
     .argument = "ENC:RATE[:CHANNELS]",
     .description = "How the raw samples of pipe: and stdin are laid out:",
     .allowed = "ENC is u8, s16le, s32le or f32le, RATE 2400 to 1536000 samples/s, "
                "CHANNELS 1 to 32 (averaged).",
     .defaultValue = "s16le:48000:1",
     .group = "Input",
     .choices = "u8: s16le: s32le: f32le:"},
    {.name = "list-inputs",
     .description = "Print every input there is, one per line in the form --input takes, "
                    "with its description: the sound server's sources (the default one "
                    "marked \"(default)\"), then ALSA's capture devices; then end. A sound "
                    "server that does not answer within 2 s is reported on one line "
                    "instead of its sources.",
     .group = "Input",
     .alone = true},
    {.name = "dir",
     .argument = "DIR",
     .description = "The station folder, where the station reads and writes all its files: "
                    "Create.txt, Header.txt, Observer.ini, the charts and the logs.",
     .defaultValue = "the current folder",
     .group = "Station folder",
     .completion = Completion::kFolder},
    {.name = "headless",
     .description = "Run without a window and without a display, as a service does: errors "
                    "and the input's state go to standard error instead of boxes.",
     .group = "Station folder"},
    {.name = "http",
     .argument = "ADDR:PORT",
     .description = "Serve the station's read-only web page.",
     .allowed = "ADDR is a numeric IPv4 address or [IPv6] address; :PORT alone listens on "
                "127.0.0.1 only; PORT is 1 to 65535.",
     .defaultValue = "no web page",
     .group = "Web and network"},
    {.name = "keep-charts",
     .argument = "DAYS",
     .description = "Once at start and then every hour, remove the charts older than DAYS "
                    "days, judged by the date in their names. Only files named as the "
                    "station names its charts are removed; logs and RMOB files never.",
     .allowed = "DAYS is 1 to 36500.",
     .defaultValue = "charts are kept",
     .group = "Retention"},
    {.name = "min-free",
     .argument = "SIZE",
     .description = "When the station folder's file system has less than SIZE free, remove "
                    "the oldest charts until it has SIZE free again.",
     .allowed = "SIZE is a number with K, M, G or T (500M, 2G), less than the size of the "
                "file system.",
     .defaultValue = "no charts are removed for space",
     .group = "Retention"},
    cli::kHelpOption,
    cli::kVersionOption,
};

// Descriptive text only: nothing in this file ends the program with these codes. When a new cause
// of ending is added to the station, its line here has to be extended by hand.
constexpr cli::ExitStatus kExitStatuses[] = {
    {cli::kExitOk, "a clean shut-down (window closed, SIGTERM, SIGINT, SIGHUP, or the end "
                   "of --input stdin), or what --help, --version or --list-inputs asked for "
                   "was printed"},
    {cli::kExitFailure, "the chart in progress or the settings could not be saved, or the "
                        "station could not start (another program holds the station folder, "
                        "no display, the web page cannot listen)"},
    {cli::kExitUsage, "a wrong command line, a station folder that cannot be used, or a "
                      "headless station that cannot start (no Header.txt, a chart folder "
                      "refused)"},
    cli::kFaultStatus,
};

// The last two literals have no comma between them, so they form one example, broken by a
// backslash and a newline as a shell accepts it. A comma there would make two broken examples.
constexpr std::string_view kExamples[] = {
    "orvake --dir ~/station",
    "orvake --headless --dir /var/lib/orvake --input alsa:plughw:1,0 --http :8080",
    "orvake --headless --input pipe:'rtl_fm -M usb -f 143.049M -s 48000 -' \\\n"
    "    --input-format s16le:48000",
};

constexpr cli::FileEntry kFiles[] = {
    {"Create.txt", "In the station folder: the gain, f1 and f2, one a line. Read at start, "
                   "written at exit."},
    {"Header.txt", "In the station folder: line 1 is the prefix of every chart's name (it may "
                   "name a folder); lines 2 to 6 are printed on the chart."},
    {"Observer.ini", "In the station folder: the station's description for the monthly "
                     "reports, and its [upload] and [network] groups."},
    {"<prefix><yymmdd><hhmm>.png", "A chart of ten minutes, saved when it ends."},
    {"echoes-YYYY-MM.csv", "The echo log of a UTC month: one row per echo."},
    {"hourly-YYYY-MM.csv", "The hourly log of a UTC month: echoes and seconds recorded per "
                           "UTC hour."},
    {".orvake.lock", "Held while the station works in its folder."},
};

// Refers to the tables above, so they must be defined before it. A new table entry needs no change
// here.
constexpr cli::Program kProgram{
    .name = "orvake",
    .summary = "radio meteor echo station",
    .description = "Records a radio receiver's audio, draws the live spectrogram of "
                   "560-1200 Hz, counts meteor echoes, saves the chart every ten minutes "
                   "and keeps the echo and hourly logs in the station folder. Recording "
                   "starts by itself. Closing the window or a termination signal saves the "
                   "chart in progress and the settings.",
    .options = kOptions,
    .positional = {.noun = "argument"},
    .exitStatuses = kExitStatuses,
    .examples = kExamples,
    .files = kFiles,
};

}  // namespace

// The reference is to a constant with static storage, so it stays valid for the whole run.
const cli::Program& StationProgram() {
  return kProgram;
}

const char* StationVersion() {
  return kOrvakeVersion;
}

// Returns an empty string when there is nothing to object to, which includes an unknown disk:
// without its size the request can't be judged. A size equal to the whole disk is refused too:
// with 100 GiB in total, 99 GiB passes and 100 GiB does not.
std::string MinFreeProblem(std::uint64_t minFreeBytes, const std::optional<DiskSpace>& disk) {
  // Free space never reaches the whole size of the file system.
  if (!disk || minFreeBytes < disk->totalBytes) {
    return {};
  }
  return "--min-free " + FormatBytes(minFreeBytes) +
         " is more than the station folder's disk holds (" + FormatBytes(disk->totalBytes) +
         "): it could never be kept free";
}

// On success the result holds the options and an empty message; on a usage error it holds no
// options and the message. Only cli::UsageError is turned into a result here, so other kinds of
// exception have to be converted first or they leave the function.
CommandLineResult ParseStationCommandLine(std::span<const std::string_view> args) {
  try {
    const std::vector<std::string> words(args.begin(), args.end());
    const cli::Parsed parsed = cli::Parse(kProgram, words);
    StationOptions options;
    // The flags are only recorded. There is no early return for --help or --version, so the values
    // read below are still checked beside them.
    options.help = parsed.Has("help");
    options.version = parsed.Has("version");
    options.headless = parsed.Has("headless");
    options.listInputs = parsed.Has("list-inputs");
    options.dir = parsed.Value("dir").value_or("");
    const auto format = parsed.Value("input-format");
    if (format) {
      const RawFormatResult raw = ParseRawFormat(*format);
      if (!raw.format) {
        throw cli::UsageError(raw.error);
      }
      options.input.raw = *raw.format;
    }
    if (const auto input = parsed.Value("input")) {
      const auto spec = ParseInputSpec(*input);
      if (!spec) {
        throw cli::UsageError(
            "--input " + cli::Quoted(*input) +
            " is not pulse, pulse:SOURCE, alsa, alsa:DEVICE, pipe:COMMAND, stdin, demo or demo:SEED");
      }
      // Assigning the parsed spec replaces the whole input, including the raw format stored just
      // before. It is therefore kept aside and put back: with --input stdin --input-format
      // u8:48000, the u8 layout would otherwise be lost.
      const RawFormat raw = options.input.raw;
      options.input = *spec;
      options.input.raw = raw;
    }
    // Checked once both options are read, so their order on the command line doesn't matter. The
    // test is on the option being given, not on the raw format, which has a value even when nobody
    // asked for one.
    if (format && !IsRawInput(options.input)) {
      throw cli::UsageError("--input-format is for --input pipe:COMMAND or stdin");
    }
    if (const auto http = parsed.Value("http")) {
      // The outer handler takes cli::UsageError, so the address parser's own error is rethrown as
      // one with its text unchanged.
      try {
        options.http = web::ParseHttpAddress(*http);
      } catch (const web::HttpAddressError& e) {
        throw cli::UsageError(e.what());
      }
    }
    // The limits stand three times: as numbers, in this message and in the option's table entry.
    // Change them together.
    if (const auto days = cli::NumberOption(parsed, "keep-charts", 1, 36500,
                                            " is not a number of days (1 to 36500)")) {
      options.keepChartsDays = *days;
    }
    if (const auto v = parsed.Value("min-free")) {
      options.minFreeBytes = ParseByteSize(*v);
      if (!options.minFreeBytes) {
        throw cli::UsageError("--min-free " + cli::Quoted(*v) +
                              " is not a size such as 500M or 2G");
      }
    }
    return CommandLineResult{options, {}};
  } catch (const cli::UsageError& e) {
    // A library's message may quote the value as given: one line still.
    std::string line = e.what();
    for (char& c : line) {
      // The cast matters where char is signed: the UTF-8 byte 0xC3 would be -61, count as below
      // 0x20 and become a question mark. As unsigned it is 195 and is kept, while a newline (0x0A)
      // or DEL (0x7F) is replaced.
      const auto u = static_cast<unsigned char>(c);
      c = u < 0x20 || u == 0x7F ? '?' : c;
    }
    return CommandLineResult{std::nullopt, line};
  }
}

}  // namespace orvake
