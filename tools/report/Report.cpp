#include "report/Report.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "report/Colorgramme.h"
#include "report/CountsPlot.h"
#include "report/MonthGrid.h"
#include "report/Observer.h"
#include "report/ReportError.h"
#include "report/RmobText.h"
#include "files/SafeFile.h"

#ifndef ORVAKE_VERSION
#define ORVAKE_VERSION "unknown"
#endif

namespace orvake::report {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr int kJpegQuality = 90;
constexpr int kDaysInDefaultPlot = 7;

std::string MonthText(year_month ym) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u", int(ym.year()), unsigned(ym.month()));
  return text;
}

std::string DayText(sys_days day) {
  const year_month_day ymd(day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()),
                unsigned(ymd.day()));
  return text;
}

const char* StepText(ReplaceFailure::Step step) {
  switch (step) {
    case ReplaceFailure::Step::kCreate:
      return "cannot create a temporary file";
    case ReplaceFailure::Step::kWrite:
      return "cannot write";
    case ReplaceFailure::Step::kRename:
      return "cannot put the new file in place";
  }
  return "cannot write";
}

// Writes the whole of `bytes` as `path`, or leaves any old file as it was.
bool Write(const fs::path& path, std::span<const std::uint8_t> bytes, ReportOutcome& outcome) {
  if (const auto failure = ReplaceFile(path.string(), bytes)) {
    outcome.problems.push_back(path.string() + ": " + StepText(failure->step) + ": " +
                               std::strerror(failure->error));
    return false;
  }
  outcome.written.push_back(path.string());
  return true;
}

bool WriteImage(const fs::path& path, const QImage& image, const char* format, int quality,
                ReportOutcome& outcome) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(quality);
  if (!writer.write(image)) {
    outcome.problems.push_back(path.string() +
                               ": cannot encode the image: " + writer.errorString().toStdString());
    return false;
  }
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
  return Write(path, {data, static_cast<std::size_t>(bytes.size())}, outcome);
}

// The output folder, made if it is not there yet.
bool OutputFolder(const fs::path& dir, ReportOutcome& outcome) {
  std::error_code error;
  if (fs::is_directory(dir, error))
    return true;
  fs::create_directories(dir, error);
  if (error) {
    outcome.problems.push_back(dir.string() +
                               ": cannot create the output folder: " + error.message());
    return false;
  }
  return true;
}

bool HasRowsBetween(const HourlyCounts& counts, HourKey first, HourKey end) {
  const auto it = counts.Hours().lower_bound(first);
  return it != counts.Hours().end() && it->first < end;
}

}  // namespace

HourlyCounts ReadHourlyFiles(const fs::path& dir, std::span<const std::string> files,
                             std::vector<std::string>& problems) {
  std::vector<fs::path> paths;
  std::error_code error;
  fs::directory_iterator it(dir, error);
  if (error) {
    problems.push_back(dir.string() + ": cannot list the folder: " + error.message());
  } else {
    for (; it != fs::directory_iterator(); it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (name.starts_with("hourly-") && name.ends_with(".csv") && it->is_regular_file(error))
        paths.push_back(it->path());
    }
    if (error)
      problems.push_back(dir.string() + ": cannot list the folder: " + error.message());
    std::sort(paths.begin(), paths.end());
  }
  for (const auto& f : files)
    paths.emplace_back(f);

  HourlyCounts counts;
  std::set<fs::path> seen;
  for (const auto& path : paths) {
    const fs::path key = fs::weakly_canonical(path, error);
    if (!seen.insert(error ? path : key).second)
      continue;
    counts.ReadFile(path, problems);
  }
  return counts;
}

ReportOutcome RunRmob(const CommandLine& cl) {
  ReportOutcome outcome;
  const fs::path dir = cl.dir;
  Observer observer;
  try {
    observer = ReadObserver(dir / kObserverFile);
  } catch (const ReportError& e) {
    outcome.problems.push_back(e.what());
    return outcome;
  }
  const HourlyCounts counts = ReadHourlyFiles(dir, cl.files, outcome.problems);
  if (counts.Empty()) {
    outcome.problems.push_back("no hourly rows found (hourly-*.csv in " + dir.string() +
                               " and the files named)");
    return outcome;
  }
  const year_month month = cl.month.value_or([&] {
    const year_month_day last(DayOf(counts.LastHour()));
    return last.year() / last.month();
  }());
  const HourKey first = FirstHourOf(sys_days(month / 1));
  const HourKey end = FirstHourOf(sys_days(month / last) + days(1));
  if (!HasRowsBetween(counts, first, end)) {
    outcome.problems.push_back("no rows for " + MonthText(month));
    return outcome;
  }

  const MonthGrid grid = BuildMonthGrid(counts, month, cl.minCoverage);
  const fs::path out = cl.out ? fs::path(*cl.out) : dir;
  if (!OutputFolder(out, outcome))
    return outcome;
  const std::string text = RmobText(grid, observer, ORVAKE_VERSION);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  Write(out / RmobFileName(observer.observer, month), {bytes, text.size()}, outcome);
  const QImage picture = DrawColorgramme(grid, observer.observer);
  const std::string base = RmobBaseName(observer.observer, month);
  WriteImage(out / (base + ".jpg"), picture, "jpeg", kJpegQuality, outcome);
  if (cl.png)
    WriteImage(out / (base + ".png"), picture, "png", -1, outcome);
  return outcome;
}

ReportOutcome RunPlot(const CommandLine& cl) {
  ReportOutcome outcome;
  const fs::path dir = cl.dir;
  const HourlyCounts counts = ReadHourlyFiles(dir, cl.files, outcome.problems);
  if (counts.Empty()) {
    outcome.problems.push_back("no hourly rows found (hourly-*.csv in " + dir.string() +
                               " and the files named)");
    return outcome;
  }
  const days span(kDaysInDefaultPlot - 1);
  sys_days to = cl.to ? *cl.to : cl.from ? *cl.from + span : DayOf(counts.LastHour());
  sys_days from = cl.from ? *cl.from : to - span;
  if (!HasRowsBetween(counts, FirstHourOf(from), FirstHourOf(to + days(1)))) {
    outcome.problems.push_back("no rows from " + DayText(from) + " to " + DayText(to));
    return outcome;
  }
  const QImage plot = DrawCountsPlot(counts, from, to, cl.minCoverage);
  const fs::path out = cl.out ? fs::path(*cl.out) : dir / "counts.png";
  WriteImage(out, plot, "png", -1, outcome);
  return outcome;
}

ReportOutcome RunReport(const CommandLine& cl) {
  return cl.command == Command::kRmob ? RunRmob(cl) : RunPlot(cl);
}

}  // namespace orvake::report
