/*
 * Two members track what is still to be cleaned up: file_ is null once the stream is closed, and
 * temp_ is empty once the temporary file is renamed or removed. Commit clears both whether it
 * succeeds or fails at a step, which leaves the destructor's Discard nothing to do.
 */
#include "replay/AtomicFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "replay/ReplayError.h"

namespace orvake::replay {

namespace {

std::string Reason(int err) {
  return std::strerror(err);
}

// The mode a newly created file gets under the process's umask.
mode_t NewFileMode() {
  // The mask can only be read by setting it, so it is set to 0 and put back. A mask of 022 gives
  // mode 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target) : target_(std::move(target)) {
  std::filesystem::path folder = target_.parent_path();
  // A bare file name has no parent path. The temporary file must share the target's folder because
  // rename does not work across file systems.
  if (folder.empty())
    folder = ".";
  std::string hidden = ".";
  hidden += target_.filename().string();
  hidden += ".tmp-XXXXXX";
  std::string pattern = (folder / hidden).string();
  // mkstemp fills in the X characters in place, so pattern then holds the real name. It creates
  // the file with mode 0600, hence the fchmod below.
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    throw ReplayError(target_.string() + ": cannot create the file: " + Reason(errno));
  }
  temp_ = pattern;
  ::fchmod(fd, NewFileMode());
  file_ = ::fdopen(fd, "w");
  if (file_ == nullptr) {
    // Saved first, because close and unlink may overwrite errno.
    const int err = errno;
    ::close(fd);
    ::unlink(temp_.c_str());
    throw ReplayError(target_.string() + ": cannot create the file: " + Reason(err));
  }
}

AtomicFile::~AtomicFile() {
  Discard();
}

void AtomicFile::Write(std::string_view text) {
  if (file_ != nullptr && !text.empty())
    std::fwrite(text.data(), 1, text.size(), file_);
}

void AtomicFile::Commit() {
  if (file_ == nullptr)
    throw ReplayError(target_.string() + ": the file was already closed");
  // Keeps the first failure and skips the later steps, except fclose, which must run in any case
  // to release the stream. The rename comes last, so the target is replaced only by synced data.
  int err = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_) != 0)
    err = errno != 0 ? errno : EIO;
  if (err == 0 && ::fsync(::fileno(file_)) != 0)
    err = errno;
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (err == 0 && closed != 0)
    err = errno;
  if (err == 0 && std::rename(temp_.c_str(), target_.c_str()) != 0)
    err = errno;
  if (err != 0) {
    ::unlink(temp_.c_str());
    temp_.clear();
    throw ReplayError(target_.string() + ": cannot write the file: " + Reason(err));
  }
  temp_.clear();
}

void AtomicFile::Discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

}  // namespace orvake::replay
