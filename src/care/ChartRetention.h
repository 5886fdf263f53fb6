#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "care/DiskSpace.h"
#include "clock/Clock.h"

namespace orvake {

// The station's saved charts as files on disk, for keeping them within an
// age or within the disk's room. Only files of the prefix's folder named as
// the station names its charts (prefix's last part, yymmddhhmm, an optional
// "-2" .. "-99", ".png") and that are regular files are ever counted or
// removed: logs, RMOB files and anything else in the folder are never
// touched. A chart's age is the local date and time in its name.
class ChartRetention {
 public:
  // How much room the station folder's file system has; a test may give its
  // own reading.
  using SpaceReader = std::function<std::optional<DiskSpace>()>;

  ChartRetention(std::filesystem::path stationDir, std::string_view prefix);

  // Reads the folder afresh: the charts there and their sizes.
  void Rescan();
  // A chart just written by this run, by its name as saved (folder part
  // allowed).
  void Add(const std::string& savedName);

  std::size_t Count() const { return charts_.size(); }
  std::uint64_t Bytes() const { return bytes_; }

  struct AgeRemoval {
    std::size_t removed = 0;
    // Set when nothing was removed because every chart from before this run
    // (every chart of the folder, at start) was due: how many. A clock far
    // ahead, or a station back after a long pause, looks like this; the
    // observer decides, by hand.
    std::size_t refused = 0;
  };
  // Removes the charts that began before `keepDays` days before `localNow`,
  // unless they are every chart of the folder not saved by this run. A
  // clock outside 2000..2099, which chart names cannot express, removes
  // nothing.
  AgeRemoval RemoveOlderThan(int keepDays, const ClockFields& localNow);
  // Removes the oldest charts until `space` reports at least `minFreeBytes`
  // free, or no chart is left. Returns how many were removed.
  std::size_t FreeUntil(std::uint64_t minFreeBytes, const SpaceReader& space);

  // The sort key of a chart name: yymmddhhmm then the "-N" number, so that
  // keys order charts as they began. Empty for a name that is no chart's.
  std::string Key(std::string_view name) const;

 private:
  bool Remove(const std::string& name);

  std::filesystem::path folder_;
  std::string stem_;
  std::map<std::string, std::pair<std::string, std::uint64_t>> charts_;  // key -> name, bytes
  std::uint64_t bytes_ = 0;
  std::set<std::string> ownKeys_;  // the charts this run saved, while on disk
};

}  // namespace orvake
