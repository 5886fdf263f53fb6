#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "care/DiskSpace.h"

namespace orvake {

// The echoes' clips on disk (DIR/YYYY-MM-DD/HHMMSS.wav and .png, "-2" ..
// "-9999" before the extension for a second clip of a second), for keeping
// them within an age or within the disk's room. Only regular files of day
// folders named so, with names of that form, are ever counted or removed;
// anything else in DIR stays. A clip's age is the UTC date and time in its
// names; a day folder left empty by a removal goes too.
class ClipRetention {
 public:
  using SpaceReader = std::function<std::optional<DiskSpace>()>;

  explicit ClipRetention(std::filesystem::path dir);

  // Reads the folder afresh.
  void Rescan();
  // Clips (a sound, a picture or both of one echo) and their bytes.
  std::size_t Count() const { return clips_.size(); }
  std::uint64_t Bytes() const { return bytes_; }

  // Removes the clips that began before `keepDays` days before `utcNow`.
  // Returns how many were removed.
  std::size_t RemoveOlderThan(int keepDays, std::chrono::system_clock::time_point utcNow);
  // Removes the oldest clips until `space` reports at least `minFreeBytes`
  // free, or no clip is left. Returns how many were removed.
  std::size_t FreeUntil(std::uint64_t minFreeBytes, const SpaceReader& space);

  // The sort key of a clip's file "YYYY-MM-DD/HHMMSS[-N].ext": the date,
  // the time and the number, so that keys order clips as they began; empty
  // for a name that is no clip's.
  static std::string Key(std::string_view day, std::string_view file);

 private:
  struct Entry {
    std::vector<std::filesystem::path> files;
    std::uint64_t bytes = 0;
  };
  void Remove(std::map<std::string, Entry>::iterator clip);

  std::filesystem::path dir_;
  std::map<std::string, Entry> clips_;  // key -> its files
  std::uint64_t bytes_ = 0;
};

}  // namespace orvake
