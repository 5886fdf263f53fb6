#pragma once

#include <QImage>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rmob/HourlyCounts.h"
#include "rmob/MonthGrid.h"

namespace orvake::rmob {

// What to make: the month's files of one station folder, as orvake-report
// rmob and the station's hourly upload make them.
struct MonthFilesRequest {
  std::filesystem::path dir = ".";  // Observer.ini and hourly-*.csv
  std::vector<std::string> files;   // further hourly CSV files
  // The month to make; none: the month of the last hour that has a row.
  std::optional<std::chrono::year_month> month;
  double minCoverage = 0.5;                  // 0 … 1, see HourlyCounts::Echoes
  std::optional<std::filesystem::path> out;  // output folder; none: `dir`
  bool png = false;                          // the colorgramme as PNG too
  bool upload = false;                       // send the pair to Observer.ini's [upload]
  std::optional<int> uploadTimeoutSeconds;   // limit of one file (see UploadLimits)
  CountChoice count;                         // echoes or meteors, hours left out
};

// What a run did: the files it wrote, every problem it met and every remark
// that is no failure (a count too large for its cell), one line each.
struct MonthFilesOutcome {
  std::vector<std::string> written;
  std::vector<std::string> problems;
  std::vector<std::string> notes;
  std::vector<std::string> uploaded;  // "NAME to URL"
  int ExitStatus() const { return problems.empty() ? 0 : 1; }
};

// Every hourly-*.csv in `dir` (in name order), then `files`; a file found
// twice (in the folder and on the line, or named twice) is read once.
HourlyCounts ReadHourlyFiles(const std::filesystem::path& dir, std::span<const std::string> files,
                             std::vector<std::string>& problems, const CountChoice& choice = {});

// The month's echoes per UTC hour; an hour whose rows cover less than
// `minCoverage` of it has no data.
MonthGrid BuildMonthGrid(const HourlyCounts& counts, std::chrono::year_month month,
                         double minCoverage);

// The month's text file, its .dat file and colorgramme (JPEG, and PNG when
// asked), then the upload when asked. Nothing is written when Observer.ini
// is missing, incomplete or holds a text the month file cannot, or when the
// month has no rows. Needs a QGuiApplication.
// A set `cancel` stops an upload under way (see UploadLimits).
MonthFilesOutcome MakeMonthFiles(const MonthFilesRequest& request,
                                 const std::atomic<bool>* cancel = nullptr);

// Writes the whole of `bytes` as `path` by orvake::WriteOutput's rule (a
// regular file is replaced whole or left as it was, a device or FIFO is
// written as a stream); the file is added to `outcome.written`, or a problem naming it to
// `outcome.problems`.
bool WriteOutputFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                     MonthFilesOutcome& outcome);

// `image` encoded as `format` ("jpeg", "png") at `quality` (-1: Qt's
// default), written as WriteOutputFile does. A JPEG larger than the bulletin
// takes is encoded again at a lower quality.
bool WriteOutputImage(const std::filesystem::path& path, const QImage& image, const char* format,
                      int quality, MonthFilesOutcome& outcome);

}  // namespace orvake::rmob
