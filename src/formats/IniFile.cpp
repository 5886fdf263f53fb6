/*
 * Opens an INI file once, checks its type, owner, mode and size on that descriptor, and lets
 * QSettings parse it through the same descriptor. Construction ends in one of three ways:
 * descriptor and settings both set, both empty for a missing file that is allowed, or an exception
 * with the descriptor closed.
 */
#include "formats/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <cerrno>
#include <cstring>

namespace orvake {

namespace {

// A station description is a few hundred bytes.
constexpr off_t kMaxIniBytes = 64 * 1024;

}  // namespace

IniFile::IniFile(const std::filesystem::path& file, const std::string& missing) {
  const std::string name = file.string();
  fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd_ < 0) {
    if (errno == ENOENT && missing.empty())
      return;
    if (errno == ENOENT)
      throw IniFileError(name + ": " + missing);
    throw IniFileError(name + ": cannot be read: " + std::strerror(errno));
  }
  struct stat st {};
  // Closes the descriptor here because the destructor does not run when the constructor throws.
  // Callers build `why` beforehand, so strerror sees errno before close can change it.
  auto fail = [&](const std::string& why) {
    ::close(fd_);
    fd_ = -1;
    throw IniFileError(name + ": " + why);
  };
  if (::fstat(fd_, &st) != 0)
    fail(std::string("cannot be read: ") + std::strerror(errno));
  if (!S_ISREG(st.st_mode))
    fail("cannot be read: it is not a regular file");
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    fail("belongs to user " + std::to_string(st.st_uid) +
         ", not to the user running the station; it names where the password goes (chown it)");
  }
  // Mode 0644 passes, while 0664 and 0646 are refused.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    fail("may be written by others; it names where the password goes (chmod go-w)");
  }
  if (st.st_size > kMaxIniBytes)
    fail("cannot be read: it is larger than " + std::to_string(kMaxIniBytes) + " bytes");
  // The INI reader opens the checked file again through its descriptor, so
  // a name swapped meanwhile is not what it reads.
  const QString path = QStringLiteral("/proc/self/fd/") + QString::number(fd_);
  settings_ = std::make_unique<QSettings>(path, QSettings::IniFormat);
  if (settings_->status() != QSettings::NoError)
    fail("cannot be read as an INI file");
}

IniFile::~IniFile() {
  // QSettings knows its file by this descriptor's number, so it goes while that number is still
  // open.
  settings_.reset();
  if (fd_ >= 0)
    ::close(fd_);
}

}  // namespace orvake
