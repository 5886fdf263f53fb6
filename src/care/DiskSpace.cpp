/*
 * Measures a file system's room, converts byte sizes from and to text, and decides when free space
 * is worth a line. FreeSpaceWatch::Check takes one measurement at a time and keeps the low state
 * and the last told amount between calls; the free functions keep no state.
 */
#include "care/DiskSpace.h"

#include <sys/statvfs.h>

#include <cctype>
#include <cstdio>
#include <limits>

namespace orvake {

std::optional<DiskSpace> ReadDiskSpace(const std::filesystem::path& folder) {
  struct statvfs st {};
  const std::string path = folder.empty() ? std::string(".") : folder.string();
  if (::statvfs(path.c_str(), &st) != 0) {
    return std::nullopt;
  }
  // Both block counts are in units of f_frsize; the casts make the products 64 bits wide.
  return DiskSpace{static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize,
                   static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize};
}

std::optional<std::uint64_t> ParseByteSize(const std::string& text) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0; ++i) {
    const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
    // Tested before multiplying, since unsigned arithmetic would wrap silently: value * 10 + digit
    // fits exactly when value is not above this quotient.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
      return std::nullopt;
    }
    value = value * 10 + digit;
  }
  // Fails when there is no leading digit, as with a minus sign, or when more than one character
  // follows the digits, as in "2GB".
  if (i == 0 || text.size() - i > 1) {
    return std::nullopt;
  }
  int shift = 0;
  if (i < text.size()) {
    switch (std::toupper(static_cast<unsigned char>(text[i]))) {
      case 'K':
        shift = 10;
        break;
      case 'M':
        shift = 20;
        break;
      case 'G':
        shift = 30;
        break;
      case 'T':
        shift = 40;
        break;
      default:
        return std::nullopt;
    }
  }
  // "2G" becomes 2 << 30 = 2147483648. With T the largest number is 16777215, as 16777216 << 40
  // would need a 65th bit.
  if (value == 0 || value > (std::numeric_limits<std::uint64_t>::max() >> shift)) {
    return std::nullopt;
  }
  return value << shift;
}

std::string FormatBytes(std::uint64_t bytes) {
  char buf[48];
  const double b = static_cast<double>(bytes);
  if (bytes >= (std::uint64_t{1} << 40)) {
    std::snprintf(buf, sizeof buf, "%.1f TiB", b / static_cast<double>(std::uint64_t{1} << 40));
  } else if (bytes >= (std::uint64_t{1} << 30)) {
    std::snprintf(buf, sizeof buf, "%.1f GiB", b / static_cast<double>(1u << 30));
  } else if (bytes >= (std::uint64_t{1} << 20)) {
    std::snprintf(buf, sizeof buf, "%.1f MiB", b / static_cast<double>(1u << 20));
  } else if (bytes >= 1024) {
    std::snprintf(buf, sizeof buf, "%llu KiB", static_cast<unsigned long long>(bytes / 1024));
  } else {
    std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
  }
  return buf;
}

bool FreeSpaceWatch::IsLow(const DiskSpace& space) const {
  // One limit is enough to be low. The share test multiplies rather than divides, so a total of 0
  // needs no special case and makes it false.
  return space.freeBytes < lowBytes_ || space.freeBytes < floorBytes_ ||
         static_cast<double>(space.freeBytes) * 100.0 <
             lowPercent_ * static_cast<double>(space.totalBytes);
}

std::string FreeSpaceText(const DiskSpace& space) {
  const double percent = space.totalBytes == 0 ? 0.0
                                               : 100.0 * static_cast<double>(space.freeBytes) /
                                                     static_cast<double>(space.totalBytes);
  char share[32];
  std::snprintf(share, sizeof share, "%.1f %%", percent);
  return FormatBytes(space.freeBytes) + " free of " + FormatBytes(space.totalBytes) + " (" + share +
         ")";
}

std::optional<std::string> FreeSpaceWatch::Check(const DiskSpace& space) {
  const bool low = IsLow(space);
  // Must come before the test for an unchanged state, which would silence a disk that is already
  // low. After a line at 800 MiB the next comes under 400 MiB, and the one after that under half
  // of what that line told.
  if (low && low_ && space.freeBytes < lastTold_ / 2) {
    lastTold_ = space.freeBytes;
    return "free space lower on the station folder's disk: " + FreeSpaceText(space);
  }
  if (low == low_) {
    return std::nullopt;
  }
  low_ = low;
  lastTold_ = space.freeBytes;
  return low ? "free space low on the station folder's disk: " + FreeSpaceText(space)
             : "free space back on the station folder's disk: " + FreeSpaceText(space);
}

}  // namespace orvake
