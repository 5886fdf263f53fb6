#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace orvake {

// Room on the file system that holds a folder, as an unprivileged program
// may use it.
struct DiskSpace {
  std::uint64_t freeBytes = 0;   // available to the program (not root's reserve)
  std::uint64_t totalBytes = 0;  // size of the file system
};

// The file system of `folder` (empty: the current folder); nothing when it
// cannot be asked.
std::optional<DiskSpace> ReadDiskSpace(const std::filesystem::path& folder);

// "500M", "2G", "750K", "1T" or a number of bytes: binary multiples (M is
// 1024 * 1024 bytes). Nothing for an empty, zero, negative, malformed or
// overflowing value.
std::optional<std::uint64_t> ParseByteSize(const std::string& text);

// "3.2 GiB", "512.0 MiB", "800 KiB", "12 B": one decimal from MiB up.
std::string FormatBytes(std::uint64_t bytes);

// Warns when free space falls low, again at each new low, and once when it
// recovers. Low is under `lowBytes`, under `lowPercent` per cent of the file
// system, or under the floor the station keeps free (--min-free). A new low
// is under half the free space the last line told, so a disk that fills
// is told a few times on its way down, never once a check.
class FreeSpaceWatch {
 public:
  static constexpr std::uint64_t kLowBytes = std::uint64_t{1} << 30;  // 1 GiB
  static constexpr double kLowPercent = 5.0;

  explicit FreeSpaceWatch(std::uint64_t lowBytes = kLowBytes, double lowPercent = kLowPercent,
                          std::uint64_t floorBytes = 0)
      : lowBytes_(lowBytes), lowPercent_(lowPercent), floorBytes_(floorBytes) {}

  // The line to report when `space` crosses into or out of the low range or
  // reaches a new low (without the program's name), else nothing.
  std::optional<std::string> Check(const DiskSpace& space);
  bool Low() const { return low_; }
  bool IsLow(const DiskSpace& space) const;

 private:
  std::uint64_t lowBytes_;
  double lowPercent_;
  std::uint64_t floorBytes_;
  bool low_ = false;
  std::uint64_t lastTold_ = 0;  // the free bytes the last low line told
};

// "800.0 MiB free of 29.0 GiB (2.7 %)"
std::string FreeSpaceText(const DiskSpace& space);

}  // namespace orvake
