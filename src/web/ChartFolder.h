#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvake::web {

// A saved chart as listed.
struct ChartEntry {
  std::string name;  // file name only, no folder
  std::chrono::system_clock::time_point modified;
  std::uint64_t sizeBytes = 0;
};

// The saved charts of a station, and nothing else. The station prefix
// (Header.txt line 1) may name a folder ("charts/STN"): the charts are the
// files of that folder, relative to the station folder, whose names are the
// prefix's last part, ten digits (yymmddhhmm), an optional "-2" .. "-99" for a
// second chart of the same minute, and ".png". Only such names are ever
// listed or opened, only as regular files (never through a symbolic link).
class ChartFolder {
 public:
  // Largest chart served; a 629 x 400 chart is at most about 760 KB.
  static constexpr std::uint64_t kMaxChartBytes = 2u << 20;

  ChartFolder(const std::filesystem::path& stationDir, std::string_view prefix);

  const std::filesystem::path& Folder() const { return folder_; }
  const std::string& Stem() const { return stem_; }

  // Whether `name` (a file name, no folder) is one the program writes.
  bool IsChartName(std::string_view name) const;
  // The charts present, newest first (by modification time, then name); at
  // most `limit`. `total` receives how many there are in all. An unreadable
  // folder lists nothing.
  std::vector<ChartEntry> List(std::size_t limit, std::size_t* total = nullptr) const;
  // The bytes of chart `name`; nothing when the name is not a chart name, or
  // the file is missing, not a regular file, a symbolic link, too large or
  // unreadable.
  std::optional<std::string> Read(std::string_view name) const;
  // Chart `name` opened for reading (a descriptor the caller closes, its
  // size and modification time in `info`), under the same checks as Read;
  // -1 when refused.
  int Open(std::string_view name, ChartEntry* info) const;

 private:
  std::filesystem::path folder_;
  std::string stem_;
};

}  // namespace orvake::web
