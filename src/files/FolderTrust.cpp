/*
 * Examines a folder's owner, then its own mode, then the modes of the folders above it up to the
 * root, and returns a message for the first finding. The order matters to the caller, who sees one
 * problem at a time.
 */
#include "files/FolderTrust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace orvake {

namespace {

std::string Octal(mode_t mode) {
  // The mask drops the file type bits, so a folder's 040775 prints as "0775"; four digits and the
  // terminator fit the buffer.
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

bool OwnedByUs(const struct stat& st) {
  return st.st_uid == ::geteuid() || st.st_uid == 0;
}

}  // namespace

std::string FolderTrustProblem(const std::string& folder) {
  namespace fs = std::filesystem;
  std::string name = folder.empty() ? "." : folder;
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return {};
  }
  // "." says little in a message: the folder is named in full.
  std::error_code here;
  if (name == "." && !fs::current_path(here).empty() && !here) {
    name = fs::current_path(here).string();
  }
  if (!OwnedByUs(st)) {
    return name + ": the folder belongs to user " + std::to_string(st.st_uid) +
           ", who could plant links or FIFOs under the names of its files; refused (it must "
           "belong to the user running ORVAKE)";
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return name + ": others may write in the folder (mode " + Octal(st.st_mode) +
           ") and could plant links or FIFOs under the names of its files; refused (chmod go-w " +
           name + ")";
  }
  std::error_code error;
  // Links and ".." are resolved first, so that parent_path climbs through the folders that really
  // hold this one.
  const fs::path real = fs::canonical(name, error);
  if (error) {
    return {};
  }
  for (fs::path above = real.parent_path(); !above.empty(); above = above.parent_path()) {
    struct stat up {};
    // Under the sticky bit, users cannot rename entries of others in a shared folder, so a parent
    // of mode 1777 passes while 0777 is refused.
    if (::stat(above.c_str(), &up) == 0 && (up.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
        (up.st_mode & S_ISVTX) == 0) {
      return name + ": others may write in " + above.string() + " (mode " + Octal(up.st_mode) +
             ") and could put another folder in its place; refused (chmod go-w " + above.string() +
             ", or chmod +t)";
    }
    // The root is its own parent_path, so the loop would not end without this.
    if (above == above.root_path()) {
      break;
    }
  }
  return {};
}

}  // namespace orvake
