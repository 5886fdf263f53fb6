/*
 * Runs the report commands from a parsed command line and returns the result as a ReportOutcome.
 * RunReport picks the command. RunRmob copies the options into a request and leaves the work to
 * MakeMonthFiles, while RunPlot checks the folders, reads the hourly rows, settles the days and
 * has the image drawn and written. Problems that RunPlot finds become lines in the outcome, which
 * main prints before it returns the exit status.
 */
#include "report/Report.h"

#include <QImage>
#include <cstdio>

#include "files/FolderTrust.h"
#include "report/CountsPlot.h"
#include "rmob/HourlyCounts.h"

namespace orvake::report {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

using rmob::DayOf;
using rmob::FirstHourOf;
using rmob::HourlyCounts;

constexpr int kDaysInDefaultPlot = 7;

std::string DayText(sys_days day) {
  const year_month_day ymd(day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()),
                unsigned(ymd.day()));
  return text;
}

}  // namespace

ReportOutcome RunRmob(const CommandLine& cl, const std::atomic<bool>* cancel) {
  rmob::MonthFilesRequest request;
  request.dir = cl.dir;
  request.files = cl.files;
  request.month = cl.month;
  request.minCoverage = cl.minCoverage;
  if (cl.out)
    request.out = fs::path(*cl.out);
  request.png = cl.png;
  request.upload = cl.upload;
  request.uploadTimeoutSeconds = cl.uploadTimeout;
  request.count = rmob::CountChoice{cl.meteors, cl.skipQualities};
  return rmob::MakeMonthFiles(request, cancel);
}

ReportOutcome RunPlot(const CommandLine& cl) {
  ReportOutcome outcome;
  const fs::path dir = cl.dir;
  const fs::path out = cl.out ? fs::path(*cl.out) : dir / "counts.png";
  // Both folders are checked before any row is read, and the first one with a problem ends the
  // run.
  for (const fs::path& folder : {dir, out.parent_path()}) {
    if (std::string problem = FolderTrustProblem(folder.string()); !problem.empty()) {
      outcome.problems.push_back(std::move(problem));
      return outcome;
    }
  }
  const HourlyCounts counts = rmob::ReadHourlyFiles(
      dir, cl.files, outcome.problems, rmob::CountChoice{cl.meteors, cl.skipQualities});
  if (counts.Empty()) {
    outcome.problems.push_back("no hourly rows found (hourly-*.csv in " + dir.string() +
                               " and the files named)");
    return outcome;
  }
  const days span(kDaysInDefaultPlot - 1);
  // Both end days count, so 7 days are a span of 6: `from` the 1st alone gives the 1st to the 7th,
  // and so does `to` the 7th alone. With neither, the plot ends on the day of the last row.
  sys_days to = cl.to ? *cl.to : cl.from ? *cl.from + span : DayOf(counts.LastHour());
  sys_days from = cl.from ? *cl.from : to - span;
  // The upper bound is the first hour of the day after `to`, so that the hours of `to` itself are
  // covered.
  if (!rmob::HasRowsBetween(counts, FirstHourOf(from), FirstHourOf(to + days(1)))) {
    outcome.problems.push_back("no rows from " + DayText(from) + " to " + DayText(to));
    return outcome;
  }
  const QImage plot = DrawCountsPlot(counts, from, to, cl.minCoverage);
  rmob::WriteOutputImage(out, plot, "png", -1, outcome);
  return outcome;
}

ReportOutcome RunReport(const CommandLine& cl) {
  return cl.command == Command::kRmob ? RunRmob(cl) : RunPlot(cl);
}

}  // namespace orvake::report
