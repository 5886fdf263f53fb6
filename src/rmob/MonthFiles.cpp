/*
 * Makes a month's report from a station folder: a text file, a .dat file and a JPEG colorgramme,
 * with a PNG and an upload when asked. MakeMonthFiles drives the run: it checks the folders, reads
 * the observer and the upload settings, gathers the hourly counts, fills the grid and renders the
 * text, all before the first file is written. The helpers record their own problems in the run's
 * outcome and signal failure by what they return, so callers add no second message. A file that
 * fails does not stop the later ones, but the upload needs both the text and the JPEG.
 */
#include "rmob/MonthFiles.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "files/FolderTrust.h"
#include "files/OutputFile.h"
#include "rmob/Colorgramme.h"
#include "rmob/DatFile.h"
#include "rmob/Observer.h"
#include "rmob/RmobError.h"
#include "rmob/RmobText.h"
#include "rmob/Upload.h"

#ifndef ORVAKE_VERSION
#define ORVAKE_VERSION "unknown"
#endif

namespace orvake::rmob {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

constexpr int kJpegQuality = 90;
// The bulletin takes colorgrammes up to this size.
constexpr qsizetype kMaxJpegBytes = 100 * 1024;
// From 90 the tries go 80, 70 and so on down to 30, so a picture is encoded seven times at most.
constexpr int kJpegQualityStep = 10;
constexpr int kLowestJpegQuality = 30;

std::string MonthText(year_month ym) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u", int(ym.year()), unsigned(ym.month()));
  return text;
}

// The bytes go out exactly as they stand, with no conversion: the month file is already Latin-1
// with its own line ends.
bool WriteText(const fs::path& path, const std::string& text, MonthFilesOutcome& outcome) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  return WriteOutputFile(path, {bytes, text.size()}, outcome);
}

// Encodes into memory, so that the size is known before anything reaches the disk. `path` serves
// only to name the file in a problem.
std::optional<QByteArray> Encode(const fs::path& path, const QImage& image, const char* format,
                                 int quality, MonthFilesOutcome& outcome) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(quality);
  if (!writer.write(image)) {
    outcome.problems.push_back(path.string() +
                               ": cannot encode the image: " + writer.errorString().toStdString());
    return std::nullopt;
  }
  return bytes;
}

// The output folder, made if it is not there yet.
bool OutputFolder(const fs::path& dir, MonthFilesOutcome& outcome) {
  std::error_code error;
  // An error here counts as "not a folder"; the creation below then succeeds or gives the error to
  // report.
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

}  // namespace

bool WriteOutputFile(const fs::path& path, std::span<const std::uint8_t> bytes,
                     MonthFilesOutcome& outcome) {
  // An empty string from WriteOutput means success, so a path ends up either in `written` or in a
  // problem.
  if (std::string problem = WriteOutput(path.string(), bytes); !problem.empty()) {
    outcome.problems.push_back(std::move(problem));
    return false;
  }
  outcome.written.push_back(path.string());
  return true;
}

bool WriteOutputImage(const fs::path& path, const QImage& image, const char* format, int quality,
                      MonthFilesOutcome& outcome) {
  std::optional<QByteArray> encoded = Encode(path, image, format, quality, outcome);
  // A JPEG too large for the bulletin is made again at a lower quality.
  while (encoded && std::strcmp(format, "jpeg") == 0 && encoded->size() > kMaxJpegBytes &&
         quality > kLowestJpegQuality) {
    quality -= kJpegQualityStep;
    encoded = Encode(path, image, format, quality, outcome);
  }
  // The loop also ends at the lowest quality with a JPEG still over the limit; that last one is
  // then written.
  if (!encoded)
    return false;
  const QByteArray& bytes = *encoded;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
  return WriteOutputFile(path, {data, static_cast<std::size_t>(bytes.size())}, outcome);
}

// A cell's index is its distance in hours from the month's first hour, the same layout
// MonthGrid::At reads: day 3, hour 5 is cell 2 * 24 + 5 = 53.
MonthGrid BuildMonthGrid(const HourlyCounts& counts, year_month month, double minCoverage) {
  MonthGrid grid = EmptyMonth(month);
  const HourKey first = FirstHourOf(sys_days(month / 1));
  for (std::size_t i = 0; i < grid.cells.size(); ++i)
    grid.cells[i] = counts.Echoes(first + static_cast<HourKey>(i), minCoverage);
  return grid;
}

HourlyCounts ReadHourlyFiles(const fs::path& dir, std::span<const std::string> files,
                             std::vector<std::string>& problems, const CountChoice& choice) {
  std::vector<fs::path> paths;
  std::error_code error;
  fs::directory_iterator it(dir, error);
  // A folder that cannot be listed is a problem but no end: the files named by the caller are
  // still read.
  if (error) {
    problems.push_back(dir.string() + ": cannot list the folder: " + error.message());
  } else {
    // A failing increment turns the iterator into the end iterator, so the loop stops, the error
    // is reported below, and the paths found so far are kept.
    for (; it != fs::directory_iterator(); it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (name.starts_with("hourly-") && name.ends_with(".csv") && it->is_regular_file(error))
        paths.push_back(it->path());
    }
    if (error)
      problems.push_back(dir.string() + ": cannot list the folder: " + error.message());
    // A directory is listed in no fixed order; sorting makes the order of reading repeatable. The
    // named files follow unsorted.
    std::sort(paths.begin(), paths.end());
  }
  for (const auto& f : files)
    paths.emplace_back(f);

  HourlyCounts counts(choice);
  std::set<fs::path> seen;
  for (const auto& path : paths) {
    // Resolving links and dots gives "./a.csv" and "a.csv" one key. Where that fails, the path as
    // written is the key.
    const fs::path key = fs::weakly_canonical(path, error);
    if (!seen.insert(error ? path : key).second)
      continue;
    counts.ReadFile(path, problems);
  }
  return counts;
}

MonthFilesOutcome MakeMonthFiles(const MonthFilesRequest& request,
                                 const std::atomic<bool>* cancel) {
  MonthFilesOutcome outcome;
  const fs::path& dir = request.dir;
  // Both folders are checked before anything in them is read or written. Without `out` the same
  // folder is checked twice.
  for (const fs::path& folder : {dir, request.out.value_or(dir)}) {
    if (std::string problem = FolderTrustProblem(folder.string()); !problem.empty()) {
      outcome.problems.push_back(std::move(problem));
      return outcome;
    }
  }
  Observer observer;
  try {
    observer = ReadObserver(dir / kObserverFile);
  } catch (const RmobError& e) {
    outcome.problems.push_back(e.what());
    return outcome;
  }
  std::optional<UploadSettings> upload;
  // Read now though used last, so that faulty upload settings end the run before any file is made.
  if (request.upload) {
    try {
      upload = ReadUploadSettings(dir / kObserverFile);
    } catch (const RmobError& e) {
      outcome.problems.push_back(e.what());
      return outcome;
    }
    if (!upload) {
      outcome.problems.push_back((dir / kObserverFile).string() +
                                 ": no upload set (the key 'url' of [upload])");
      return outcome;
    }
  }
  // Problems met while reading do not end the run as long as some rows were found, but they still
  // make ExitStatus 1.
  const HourlyCounts counts = ReadHourlyFiles(dir, request.files, outcome.problems, request.count);
  if (counts.Empty()) {
    outcome.problems.push_back("no hourly rows found (hourly-*.csv in " + dir.string() +
                               " and the files named)");
    return outcome;
  }
  // value_or has its argument worked out even when a month is given, so LastHour is called either
  // way; the check for empty counts has to stay above.
  const year_month month = request.month.value_or([&] {
    const year_month_day last(DayOf(counts.LastHour()));
    return last.year() / last.month();
  }());
  const HourKey first = FirstHourOf(sys_days(month / 1));
  // The first hour of the next month: for February 2024 that is 29 * 24 = 696 hours after `first`.
  const HourKey end = FirstHourOf(sys_days(month / last) + days(1));
  // Rows are enough here. A month whose hours all fall short of minCoverage passes and is made
  // without data.
  if (!HasRowsBetween(counts, first, end)) {
    outcome.problems.push_back("no rows for " + MonthText(month));
    return outcome;
  }

  const MonthGrid grid = BuildMonthGrid(counts, month, request.minCoverage);
  std::string text;
  try {
    // Rendered before the output folder is created, so a text that does not fit Latin-1 leaves the
    // disk untouched.
    text = RmobText(grid, observer, ORVAKE_VERSION);
  } catch (const RmobError& e) {
    outcome.problems.push_back((dir / kObserverFile).string() + ": " + e.what());
    return outcome;
  }
  // A note and not a problem, so the exit status stays 0.
  if (const int clamped = ClampedCells(grid); clamped > 0) {
    outcome.notes.push_back(std::to_string(clamped) + (clamped == 1 ? " hour has" : " hours have") +
                            " more than " + std::to_string(kMaxCellCount) +
                            " echoes; the month file shows " + std::to_string(kMaxCellCount));
  }
  const fs::path out = request.out.value_or(dir);
  if (!OutputFolder(out, outcome))
    return outcome;
  const std::string base = RmobBaseName(observer.observer, month);
  const fs::path textFile = out / RmobFileName(observer.observer, month);
  const fs::path jpegFile = out / (base + ".jpg");
  // Only the text's and the JPEG's results are kept, since these two form the upload; a failed
  // .dat or PNG shows just as a problem.
  const bool textWritten = WriteText(textFile, text, outcome);
  WriteText(out / DatFileName(month), DatText(grid), outcome);
  const QImage picture = DrawColorgramme(grid, observer, ORVAKE_VERSION);
  const bool jpegWritten = WriteOutputImage(jpegFile, picture, "jpeg", kJpegQuality, outcome);
  if (request.png)
    WriteOutputImage(out / (base + ".png"), picture, "png", -1, outcome);

  if (upload && textWritten && jpegWritten) {
    UploadLimits limits;
    // Only the upload looks at `cancel`; the steps above run to their end.
    limits.cancel = cancel;
    if (request.uploadTimeoutSeconds)
      limits.transfer = seconds(*request.uploadTimeoutSeconds);
    const std::vector<fs::path> pair{textFile, jpegFile};
    try {
      // Sends the text first and throws at the first failure. `uploaded` is filled only once both
      // have gone, so it stays empty when the second one fails.
      UploadFiles(*upload, pair, limits);
      for (const auto& file : pair)
        outcome.uploaded.push_back(file.filename().string() + " to " + upload->url);
    } catch (const RmobError& e) {
      outcome.problems.push_back(e.what());
    }
  } else if (upload) {
    outcome.problems.push_back("nothing uploaded: the month's files could not be written");
  }
  return outcome;
}

}  // namespace orvake::rmob
