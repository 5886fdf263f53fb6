/*
 * Declares the command line of orvake-report as constant tables and turns an argument list into a
 * checked CommandLine. The tables feed one Program description, which cli::Parse applies first;
 * ParseCommandLine then reads the values by option name and checks what needs more than the table.
 * Text becomes calendar types through small helpers that return nothing on bad input, leaving the
 * caller to throw a UsageError naming the option. Options that were not given keep the initial
 * values of CommandLine, so defaults that depend on the data or on the command stay unset here.
 */
#include "report/CommandLine.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "report/ReportError.h"

namespace orvake::report {

namespace {

using namespace std::chrono;

// Empty text is refused too, as are signs, spaces and decimal points, so a value such as "+5" or
// "-1" never reaches Number.
bool AllDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Only after AllDigits: a few digits, always a number.
int Number(std::string_view s) {
  // The fallback of 0 keeps the function total. Callers bound the length first, to four digits at
  // most, so the value fits an int.
  return cli::ParseNumber<int>(s).value_or(0);
}

// Accepts exactly YYYY-MM with leading zeros; "2026-1" fails on its length.
std::optional<year_month> ParseMonth(const std::string& s) {
  // The length test has to come first: it makes the index 4 and both substr calls valid for any
  // input.
  if (s.size() != 7 || s[4] != '-' || !AllDigits(s.substr(0, 4)) || !AllDigits(s.substr(5, 2)))
    return std::nullopt;
  const year_month ym{year{Number(s.substr(0, 4))}, month{unsigned(Number(s.substr(5, 2)))}};
  // The digits alone do not make a month: "2026-13" and "2026-00" get this far and are refused
  // here.
  if (!ym.ok())
    return std::nullopt;
  return ym;
}

// Same scheme as ParseMonth for YYYY-MM-DD, but the result is a count of days, so that two dates
// can be compared and subtracted.
std::optional<sys_days> ParseDay(const std::string& s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !AllDigits(s.substr(0, 4)) ||
      !AllDigits(s.substr(5, 2)) || !AllDigits(s.substr(8, 2)))
    return std::nullopt;
  const year_month_day ymd{year{Number(s.substr(0, 4))}, month{unsigned(Number(s.substr(5, 2)))},
                           day{unsigned(Number(s.substr(8, 2)))}};
  // Checks the day against its month and leap years: 2028-02-29 passes, 2026-02-29 does not. This
  // must precede the conversion to sys_days, which would turn an impossible day into a date in the
  // next month.
  if (!ymd.ok())
    return std::nullopt;
  return sys_days(ymd);
}

// The names here must match the strings ParseCommandLine asks for. The defaultValue texts are
// prose for the reader; the values in effect are the initialisers in CommandLine, so a changed
// default needs both edited. The limits in the texts, such as 366 days or 1 to 60 seconds, are
// likewise repeated in the checks below. An entry with commands belongs to that command alone.
constexpr cli::Option kOptions[] = {
    {.name = "dir",
     .argument = "DIR",
     .description = "The station folder: every hourly-*.csv in it is read, and rmob reads "
                    "Observer.ini from it.",
     .defaultValue = "the current folder",
     .group = "Station folder",
     .completion = cli::Completion::kFolder},
    {.name = "min-coverage",
     .argument = "F",
     .description = "An hour has data when its rows add up to at least this fraction of its "
                    "3600 s; an hour without rows has none.",
     .allowed = "F is a fraction from 0 to 1.",
     .defaultValue = "0.5",
     .group = "Input"},
    {.name = "count",
     .argument = "WHAT",
     .description = "What an hour's count is: echoes (every echo the chart counts) or meteors "
                    "(the echoes classed underdense or overdense, from the hourly log's "
                    "meteors column; an hour without it is not observed). The count scales "
                    "with the gain: keep it fixed within a month.",
     .allowed = "WHAT is echoes or meteors.",
     .defaultValue = "echoes",
     .group = "Input"},
    {.name = "skip-quality",
     .argument = "LIST",
     .description = "Hours whose quality (the hourly log's quality column) is one of LIST are "
                    "written as not observed.",
     .allowed = "LIST is a comma-separated list of good, noisy, saturated, interfered and "
                "partial.",
     .defaultValue = "none",
     .group = "Input"},
    {.name = "month",
     .argument = "YYYY-MM",
     .description = "The month to report.",
     .defaultValue = "the month of the latest row",
     .group = "Input",
     .commands = "rmob"},
    {.name = "from",
     .argument = "YYYY-MM-DD",
     .description = "The first day of the plot; at most 366 days from --to.",
     .defaultValue = "6 days before --to",
     .group = "Input",
     .commands = "plot"},
    {.name = "to",
     .argument = "YYYY-MM-DD",
     .description = "The last day of the plot.",
     .defaultValue = "6 days after --from, else the day of the latest row",
     .group = "Input",
     .commands = "plot"},
    {.name = "out",
     .argument = "PATH",
     .description = "For rmob, the folder the month's files are written into (made if "
                    "missing); for plot, the PNG file written.",
     .defaultValue = "--dir for rmob, counts.png in --dir for plot",
     .group = "Output",
     .completion = cli::Completion::kFile},
    {.name = "png",
     .description = "Write the colorgramme as PNG too, besides the JPEG.",
     .group = "Output",
     .commands = "rmob"},
    {.name = "upload",
     .description = "Send the month file and the colorgramme to the folder that the [upload] "
                    "group of Observer.ini names (ftp://, ftps:// or sftp://; see the README).",
     .group = "Web and network",
     .commands = "rmob"},
    {.name = "upload-timeout",
     .argument = "S",
     .description = "The longest one file may take to upload; the connection gets 10 s.",
     .allowed = "S is a number of seconds from 1 to 60 (it only shortens the limit).",
     .defaultValue = "60",
     .group = "Web and network",
     .commands = "rmob"},
    cli::kHelpOption,
    cli::kVersionOption,
};

// A name added here also needs a mapping in ParseCommandLine, which treats every name but "plot"
// as rmob.
constexpr cli::Command kCommands[] = {
    {"rmob", "The month's files for the Radio Meteor Observation Bulletin: "
             "<observer>_<MM><YYYY>rmob.TXT, RMOB-<YYYY><MM>.dat and the colorgramme "
             "<observer>_<MM><YYYY>.jpg, from the hourly counts and Observer.ini."},
    {"plot", "The echoes per UTC hour as a bar chart in a PNG file: by default the last 7 "
             "days of data, hours without data shaded, each day's total above it."},
};

constexpr cli::ExitStatus kExitStatuses[] = {
    {cli::kExitOk, "all went well"},
    {cli::kExitFailure, "an error (a malformed row, a file that could not be written or sent); "
                        "the rest of the input is still used"},
    {cli::kExitUsage, "a wrong command line"},
    cli::kFaultStatus,
};

constexpr std::string_view kExamples[] = {
    "orvake-report rmob --dir station --month 2026-12 --png",
    "orvake-report rmob --dir station --upload",
    "orvake-report plot --dir station --from 2026-12-01 --to 2026-12-31",
};

constexpr cli::FileEntry kFiles[] = {
    {"Observer.ini", "In the station folder (--dir): the station's description for the "
                     "month file, and the [upload] group."},
    {"hourly-YYYY-MM.csv", "In the station folder: the hourly counts that are reported."},
    {"<observer>_<MM><YYYY>rmob.TXT", "The month file written by rmob."},
    {"RMOB-<YYYY><MM>.dat", "The month's counts as a .dat file, written by rmob."},
    {"<observer>_<MM><YYYY>.jpg", "The month's colorgramme, written by rmob."},
};

// The largest size_t as the positional maximum means that there is no practical limit on the
// number of hourly files.
constexpr cli::Program kProgram{
    .name = "orvake-report",
    .summary = "monthly RMOB files and plots of the hourly meteor counts",
    .description = "Turns the hourly counts (the station's hourly-*.csv, and the hourly tables "
                   "that orvake-replay writes) into the monthly files observers send to "
                   "the Radio Meteor Observation Bulletin (RMOB), and into plots. Rows for the "
                   "same UTC hour are added; a malformed row is reported with its file and "
                   "line and skipped. It prints one line per file written or sent.",
    .options = kOptions,
    .commands = kCommands,
    .positional = {.name = "HOURLY.csv",
                   .noun = "file",
                   .description = "Hourly files read besides those in --dir (a file found "
                                  "twice is read once).",
                   .max = std::numeric_limits<std::size_t>::max(),
                   .completion = cli::Completion::kFile},
    .exitStatuses = kExitStatuses,
    .examples = kExamples,
    .files = kFiles,
};

}  // namespace

// The reference is to a constant with static storage, so it stays valid for the whole run.
const cli::Program& ReportProgram() {
  return kProgram;
}

CommandLine ParseCommandLine(std::span<const std::string> args) {
  const cli::Parsed parsed = cli::Parse(kProgram, args);
  CommandLine cl;
  cl.command = parsed.CommandName() == "plot" ? Command::kPlot : Command::kRmob;
  cl.help = parsed.Has("help");
  cl.version = parsed.Has("version");
  cl.files = parsed.Arguments();
  if (const auto v = parsed.Value("dir"))
    cl.dir = *v;
  // Left unset when absent, because the default differs between the two commands.
  cl.out = parsed.Value("out");
  // The fixed format asks for plain decimals: 0.5, not 5e-1.
  if (const auto f = cli::NumberOption(parsed, "min-coverage", 0.0, 1.0,
                                       " is not a fraction from 0 to 1", std::chars_format::fixed))
    cl.minCoverage = *f;
  if (const auto v = parsed.Value("count")) {
    if (*v != "echoes" && *v != "meteors")
      throw UsageError("--count " + cli::Quoted(*v) + " is not echoes or meteors");
    cl.meteors = *v == "meteors";
  }
  if (const auto v = parsed.Value("skip-quality")) {
    static const std::vector<std::string> kQualities = {"good", "noisy", "saturated", "interfered",
                                                        "partial"};
    std::string rest = *v;
    // Takes one name per pass: "noisy,partial" first yields "noisy" and leaves "partial", which
    // has no comma and ends the loop. Names must match exactly, without spaces around them. An
    // empty name, from an empty list or a trailing comma, is refused like an unknown one. A
    // repeated name is stored twice.
    while (true) {
      const auto comma = rest.find(',');
      const std::string name = rest.substr(0, comma);
      if (std::find(kQualities.begin(), kQualities.end(), name) == kQualities.end())
        throw UsageError("--skip-quality " + cli::Quoted(*v) + ": " + cli::Quoted(name) +
                         " is not good, noisy, saturated, interfered or partial");
      cl.skipQualities.push_back(name);
      if (comma == std::string::npos)
        break;
      rest = rest.substr(comma + 1);
    }
  }
  if (const auto v = parsed.Value("month")) {
    cl.month = ParseMonth(*v);
    if (!cl.month)
      throw UsageError("--month " + cli::Quoted(*v) + " is not a month of the form YYYY-MM");
  }
  cl.png = parsed.Has("png");
  cl.upload = parsed.Has("upload");
  if (const auto v = parsed.Value("upload-timeout")) {
    // The order matters: digits and length are tested before Number runs, so it sees 99 at most.
    // "05" is taken as 5, while "060" is refused for its length.
    if (!AllDigits(*v) || v->size() > 2 || Number(*v) < 1 || Number(*v) > 60)
      throw UsageError("--upload-timeout " + cli::Quoted(*v) +
                       " is not a number of seconds from 1 to 60");
    cl.uploadTimeout = Number(*v);
  }
  // Both dates go through the same check. The name is compared as a string_view because comparing
  // the bare pointers would not compare the text.
  for (const char* name : {"from", "to"}) {
    if (const auto v = parsed.Value(name)) {
      const auto day = ParseDay(*v);
      if (!day)
        throw UsageError("--" + std::string(name) + " " + cli::Quoted(*v) +
                         " is not a date of the form YYYY-MM-DD");
      (std::string_view(name) == "from" ? cl.from : cl.to) = day;
    }
  }
  // Equal dates pass and give a plot of one day. With only one end given, neither this check nor
  // the next applies.
  if (cl.from && cl.to && *cl.from > *cl.to)
    throw UsageError("--from is later than --to");
  // Both end days are plotted, so the span shown is the difference plus one. 2028-01-01 to
  // 2028-12-31 differs by 365 and shows 366 days, the longest allowed; a difference of 366 is
  // refused.
  if (cl.from && cl.to && (*cl.to - *cl.from).count() >= kMaxPlotDays)
    throw UsageError("--from and --to are more than " + std::to_string(kMaxPlotDays) +
                     " days apart");
  return cl;
}

}  // namespace orvake::report
