#pragma once

#include <filesystem>
#include <string>

namespace orvake {

// The station folder: Create.txt, Header.txt, the charts and the logs, and
// the folder an input command runs in. Made once from the command line (no
// folder given: the current folder) and taken by every part that names a file
// in it. The program never changes its current folder, so the folder as given
// stays good for the whole run; its absolute form is resolved once, when the
// value is made.
class StationFolder {
 public:
  // The current folder.
  StationFolder() : StationFolder(std::filesystem::path{}) {}
  // `dir` as given; empty: the current folder. Implicit, so that a part
  // which takes the station folder also takes a plain folder name.
  StationFolder(std::filesystem::path dir);  // NOLINT(google-explicit-constructor)
  StationFolder(const std::string& dir)  // NOLINT(google-explicit-constructor)
      : StationFolder(std::filesystem::path(dir)) {}
  StationFolder(const char* dir)  // NOLINT(google-explicit-constructor)
      : StationFolder(std::filesystem::path(dir)) {}

  // The folder to open and look at: as given, "." for the current folder.
  const std::filesystem::path& Dir() const { return dir_; }
  // The folder as an absolute path (the folder as given when that cannot be
  // resolved).
  const std::filesystem::path& Absolute() const { return absolute_; }
  // True when no folder was given.
  bool IsCurrent() const { return current_; }
  // `name` in the folder, as file names and messages show it: bare in the
  // current folder, "DIR/name" in a given one.
  std::filesystem::path File(const std::filesystem::path& name) const {
    return current_ ? name : dir_ / name;
  }

  // Why the folder cannot be the station's: it must be a folder the program
  // may enter, and its user's own (FolderTrustProblem). "" when it can.
  std::string Problem() const;

 private:
  std::filesystem::path dir_;
  std::filesystem::path absolute_;
  bool current_;
};

}  // namespace orvake
