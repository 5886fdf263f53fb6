#include "files/StationLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "files/SafeFile.h"

namespace orvake {

namespace {

// The process id written by the holder; empty if there is none to read.
std::string HolderOf(int fd) {
  char buf[32] = {};
  const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) {
    return {};
  }
  std::string pid(buf, static_cast<std::size_t>(n));
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) {
    pid.pop_back();
  }
  return pid.find_first_not_of("0123456789") == std::string::npos ? pid : std::string();
}

}  // namespace

StationLock::StationLock(const StationFolder& folder) {
  const std::string dir = folder.Dir().string();
  path_ = dir + "/" + kStationLockName;
  // The holder removes the file when it ends; a program that opened the old
  // file just before then holds a lock on a file nobody finds any more, so
  // the lock only counts when the name still leads to the locked file.
  for (;;) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd_ < 0) {
      throw StationLockError(dir + ": cannot lock the station folder: " + std::strerror(errno));
    }
    int rc = 0;
    do {
      rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      const int error = errno;
      const std::string holder = error == EWOULDBLOCK ? HolderOf(fd_) : std::string();
      ::close(fd_);
      fd_ = -1;
      if (error == EWOULDBLOCK) {
        throw StationLockError(dir + ": the station folder is in use by another ORVAKE program" +
                               (holder.empty() ? std::string() : " (process " + holder + ")") +
                               "; two programs would mix their charts");
      }
      throw StationLockError(dir + ": cannot lock the station folder: " + std::strerror(error));
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd_, &held) == 0 && ::stat(path_.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      break;
    }
    ::close(fd_);
    fd_ = -1;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, pid.data(), pid.size(), 0) < 0) {
    // The lock holds without the id; only the next program's message is
    // the poorer for it.
  }
  RemoveStaleTemporaries(dir);
}

StationLock::~StationLock() {
  if (fd_ >= 0) {
    ::unlink(path_.c_str());  // still locked: nobody else can hold this name
    ::close(fd_);
  }
}

std::string StationLock::PrefixFolder(const std::string& prefix) {
  const auto slash = prefix.rfind('/');
  if (slash == std::string::npos) {
    return {};
  }
  return slash == 0 ? std::string("/") : prefix.substr(0, slash);
}

void RemoveStaleChartTemporaries(const std::string& prefix, const StationFolder& stationFolder) {
  const std::string charts = StationLock::PrefixFolder(prefix);
  if (charts.empty()) {
    return;
  }
  RemoveStaleTemporaries(charts.front() == '/' ? charts
                                               : stationFolder.Dir().string() + "/" + charts);
}

}  // namespace orvake
