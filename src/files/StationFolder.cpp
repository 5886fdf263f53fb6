/*
 * Fixes the station folder's given and absolute forms once, at construction; Problem() later tests
 * a given folder's usability before its trust.
 */
#include "files/StationFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "files/FolderTrust.h"

namespace orvake {

StationFolder::StationFolder(std::filesystem::path dir) : current_(dir.empty()) {
  // current_ was already set from dir, which this move may empty.
  dir_ = current_ ? std::filesystem::path(".") : std::move(dir);
  std::error_code error;
  absolute_ =
      current_ ? std::filesystem::current_path(error) : std::filesystem::absolute(dir_, error);
  // A failed lookup throws nothing: Absolute() then returns the same path as Dir().
  if (error || absolute_.empty()) {
    absolute_ = dir_;
  }
}

std::string StationFolder::Problem() const {
  if (!current_) {
    struct stat st {};
    int error = 0;
    // stat follows links, so a link to a folder passes.
    if (::stat(dir_.c_str(), &st) != 0) {
      error = errno;
    } else if (!S_ISDIR(st.st_mode)) {
      error = ENOTDIR;
    } else if (::access(dir_.c_str(), X_OK) != 0) {
      error = errno;
    }
    if (error != 0) {
      return dir_.string() + ": cannot use the station folder: " + std::strerror(error);
    }
  }
  return FolderTrustProblem(current_ ? std::string() : dir_.string());
}

}  // namespace orvake
