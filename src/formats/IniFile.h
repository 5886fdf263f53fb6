#pragma once

#include <QSettings>
#include <filesystem>
#include <memory>
#include <string>

#include "error/Error.h"

namespace orvake {

// Observer.ini opened for reading as one file that cannot change under the
// reader. The station trusts it to name where the password is read and
// where it is sent, so it must be a regular file owned by the running user
// (or root) that nobody else may write. It is opened without waiting (a
// FIFO is refused, not waited on), checked on that one descriptor, and the
// INI reader reads that same descriptor.
// The file that IniFile refuses, and why.
class IniFileError : public Error {
 public:
  using Error::Error;
};

class IniFile {
 public:
  // Throws IniFileError naming the file and what is wrong with it: missing
  // (`missing` is then the whole message after the name; an empty `missing`
  // allows a missing file, which then holds no keys), not a regular
  // file, someone else's, writable by others, too large, or unreadable.
  IniFile(const std::filesystem::path& file, const std::string& missing);
  ~IniFile();
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  bool Present() const { return settings_ != nullptr; }
  // Every key of the file; only while Present().
  const QSettings& Settings() const { return *settings_; }

 private:
  int fd_ = -1;
  std::unique_ptr<QSettings> settings_;
};

}  // namespace orvake
