#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace orvake::report {

// The longest stretch one plot shows.
inline constexpr int kMaxPlotDays = 366;

enum class Command { kRmob, kPlot };

struct CommandLine {
  Command command = Command::kRmob;
  bool help = false;               // --help / -h: show the usage and do nothing else
  bool version = false;            // --version: show the program's version and do nothing else
  std::string dir = ".";           // --dir: hourly-*.csv, Observer.ini
  std::optional<std::string> out;  // --out: a folder (rmob) or a PNG file (plot)
  double minCoverage = 0.5;        // --min-coverage, 0 … 1
  std::vector<std::string> files;  // hourly CSV files named on the line
  bool meteors = false;            // --count meteors (else echoes)
  std::vector<std::string> skipQualities;  // --skip-quality LIST
  // rmob
  std::optional<std::chrono::year_month> month;  // --month YYYY-MM
  bool png = false;                              // --png: the colorgramme as PNG too
  bool upload = false;                           // --upload: send the pair to [upload]
  std::optional<int> uploadTimeout;              // --upload-timeout S: limit of one file
  // plot
  std::optional<std::chrono::sys_days> from;  // --from YYYY-MM-DD
  std::optional<std::chrono::sys_days> to;    // --to YYYY-MM-DD
};

// orvake-report's command line: its option table, --help, the man page and
// the completion are made from it.
const cli::Program& ReportProgram();

// Reads `args` (without the program name; the command comes first) by
// ReportProgram's rules. Throws UsageError with a one-line message.
CommandLine ParseCommandLine(std::span<const std::string> args);

}  // namespace orvake::report
