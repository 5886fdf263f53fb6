#pragma once

#include <atomic>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "report/CommandLine.h"
#include "report/HourlyCounts.h"
#include "rmob/MonthGrid.h"

namespace orvake::report {

// What a run did: the files it wrote, every problem it met and every remark
// that is no failure (a count too large for its cell), one line each.
struct ReportOutcome {
  std::vector<std::string> written;
  std::vector<std::string> problems;
  std::vector<std::string> notes;
  std::vector<std::string> uploaded;  // "NAME to URL"
  int ExitStatus() const { return problems.empty() ? 0 : 1; }
};

// Every hourly-*.csv in `dir` (in name order), then `files`; a file found
// twice (in the folder and on the line, or named twice) is read once.
HourlyCounts ReadHourlyFiles(const std::filesystem::path& dir, std::span<const std::string> files,
                             std::vector<std::string>& problems);

// The month's echoes per UTC hour; an hour whose rows cover less than
// `minCoverage` of it has no data.
rmob::MonthGrid BuildMonthGrid(const HourlyCounts& counts, std::chrono::year_month month,
                               double minCoverage);

// `rmob`: the month's text file, its .dat file and colorgramme (JPEG, and
// PNG with --png). Nothing is written when Observer.ini is missing,
// incomplete or holds a text the month file cannot, or when the month has
// no rows. Needs a QGuiApplication.
// A set `cancel` stops an upload under way (see rmob::UploadLimits).
ReportOutcome RunRmob(const CommandLine& cl, const std::atomic<bool>* cancel = nullptr);

// `plot`: the bar chart of echoes per hour as PNG. Needs a QApplication.
ReportOutcome RunPlot(const CommandLine& cl);

// The command `cl` names.
ReportOutcome RunReport(const CommandLine& cl);

}  // namespace orvake::report
