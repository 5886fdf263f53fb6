#pragma once

#include <stdexcept>
#include <string>

#include "error/Error.h"
#include "files/StationFolder.h"

namespace orvake {

// The lock file in a station folder. Hidden, and never one of the temporary
// names that RemoveStaleTemporaries clears.
inline constexpr const char* kStationLockName = ".orvake.lock";

// Another program holds the station folder, or the lock cannot be taken; the
// message names the folder and, when known, the other program's process id.
class StationLockError : public Error {
 public:
  using Error::Error;
};

// An exclusive flock on kStationLockName in a station folder, held for the
// object's life, so that two programs never write charts into one folder.
// The lock file holds the holder's process id for the message of the next
// one and is removed when the lock ends. A program that crashed holds
// nothing: the kernel drops its lock, and its file is taken over.
class StationLock {
 public:
  // Takes the lock without waiting, then removes the temporary files that
  // killed programs left in `folder`. Throws StationLockError.
  explicit StationLock(const StationFolder& folder);
  ~StationLock();
  StationLock(const StationLock&) = delete;
  StationLock& operator=(const StationLock&) = delete;

  // The folder of a chart name prefix such as "charts/ST" ("charts"), or
  // empty when the prefix names no folder.
  static std::string PrefixFolder(const std::string& prefix);

 private:
  std::string path_;
  int fd_ = -1;
};

// Removes what a killed run left in the folder of the chart name prefix
// `prefix`, taken relative to `stationFolder`. Call it while holding the lock.
void RemoveStaleChartTemporaries(const std::string& prefix,
                                 const StationFolder& stationFolder = {});

}  // namespace orvake
