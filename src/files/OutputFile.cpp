/*
 * Decides from what lies at an output's name whether the bytes go through a replacing temporary
 * file or straight into a stream, then writes them in one call or piece by piece. Both ways start
 * at Classify, whose result is either a refusal, an open descriptor, or the word to let
 * ReplaceFile or StreamingFile take over. An OutputFile holds either file_ or streamFd_, and Write
 * and Commit branch on which one is set. Commit must come last, as only it reports a stream's
 * failure.
 */
#include "files/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace orvake {
namespace {

std::string Reason(int error) {
  return std::generic_category().message(error);
}

// What writing an output at a name does.
struct OutputTarget {
  enum class Kind { kReplace, kStream, kRefused };
  Kind kind = Kind::kReplace;
  // Whoever receives the target must close this; Classify closes it only when it refuses.
  int fd = -1;          // kStream: open for writing, blocking
  std::string problem;  // kRefused: to follow the name
};

bool IsStreamMode(mode_t mode) {
  return S_ISCHR(mode) || S_ISFIFO(mode);
}

// A name that is not there, or is a regular file, is replaced (and
// ReplaceFile gives its own reason when that cannot be done, as for a link
// of another user). A character device or FIFO is opened here.
OutputTarget Classify(const std::string& name) {
  OutputTarget target;
  struct stat st {};
  // lstat comes first because stat would hide the link and its owner. Another user's link stays
  // kReplace even when it leads to a device, so it is never opened here.
  if (::lstat(name.c_str(), &st) != 0 || (S_ISLNK(st.st_mode) && st.st_uid != ::geteuid()) ||
      ::stat(name.c_str(), &st) != 0 || S_ISREG(st.st_mode)) {
    return target;
  }
  // From here on every early return is a refusal and only has to fill in the problem.
  target.kind = OutputTarget::Kind::kRefused;
  if (S_ISDIR(st.st_mode)) {
    target.problem = "is a folder";
    return target;
  }
  if (!IsStreamMode(st.st_mode)) {
    target.problem = S_ISBLK(st.st_mode) ? "is a block device; it is not written"
                                         : "is not a regular file, a character device or a FIFO";
    return target;
  }
  // Without O_NONBLOCK, opening a FIFO that nobody reads would wait for ever.
  const int fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    target.problem = errno == ENXIO && S_ISFIFO(st.st_mode)
                         ? "no program reads the FIFO"
                         : "cannot open the file: " + Reason(errno);
    return target;
  }
  // The name may have come to mean something else between stat and open, so the opened descriptor
  // is checked again.
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !IsStreamMode(opened.st_mode)) {
    ::close(fd);
    target.problem = "changed while it was opened";
    return target;
  }
  // Writes wait for a slow reader, as to any stream.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) {
    (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  target.kind = OutputTarget::Kind::kStream;
  target.fd = fd;
  return target;
}

const char* StepText(ReplaceFailure::Step step) {
  switch (step) {
    case ReplaceFailure::Step::kCreate:
      return "cannot create a temporary file";
    case ReplaceFailure::Step::kWrite:
      return "cannot write";
    case ReplaceFailure::Step::kRename:
      return "cannot put the new file in place";
  }
  return "cannot write";
}

// Linux has released the descriptor even when close reports EINTR, so that is no failure and close
// must not be repeated.
int CloseStream(int fd) {
  return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

}  // namespace

std::string WriteOutput(const std::string& name, std::span<const std::uint8_t> bytes) {
  OutputTarget target = Classify(name);
  switch (target.kind) {
    case OutputTarget::Kind::kRefused:
      return name + ": " + target.problem;
    case OutputTarget::Kind::kStream: {
      int error = WriteAll(target.fd, bytes);
      // Closed after a failed write too, so the descriptor does not leak; the write's error is
      // reported before the close's.
      const int closed = CloseStream(target.fd);
      if (error == 0) {
        error = closed;
      }
      return error == 0 ? std::string() : name + ": cannot write: " + Reason(error);
    }
    case OutputTarget::Kind::kReplace:
      break;
  }
  if (const auto failure = ReplaceFile(name, bytes)) {
    return name + ": " + StepText(failure->step) + ": " + Reason(failure->error);
  }
  return {};
}

OutputFile::OutputFile(std::string target) : target_(std::move(target)) {
  OutputTarget classified = Classify(target_);
  switch (classified.kind) {
    case OutputTarget::Kind::kRefused:
      throw FileError(target_ + ": " + classified.problem);
    case OutputTarget::Kind::kStream:
      streamFd_ = classified.fd;
      buffer_.reserve(kWritePieceBytes);
      return;
    case OutputTarget::Kind::kReplace:
      file_ = std::make_unique<StreamingFile>(target_);
      return;
  }
}

// Text still in the buffer is dropped here; only Commit sends it.
OutputFile::~OutputFile() {
  if (streamFd_ >= 0) {
    ::close(streamFd_);
  }
}

void OutputFile::Write(std::string_view text) {
  if (file_) {
    file_->Write(text);
    return;
  }
  if (streamFd_ < 0 || error_ != 0) {
    return;
  }
  buffer_.append(text);
  if (buffer_.size() >= kWritePieceBytes) {
    Flush();
  }
}

// After the first error nothing more is written, but the buffer is still emptied.
void OutputFile::Flush() {
  if (error_ == 0) {
    error_ = WriteAll(streamFd_,
                      {reinterpret_cast<const std::uint8_t*>(buffer_.data()), buffer_.size()});
  }
  buffer_.clear();
}

void OutputFile::Commit() {
  if (file_) {
    file_->Commit();
    return;
  }
  if (streamFd_ < 0) {
    throw FileError(target_ + ": the file was already closed");
  }
  Flush();
  const int closed = CloseStream(streamFd_);
  // Cleared before anything throws, or the destructor would close the same number again.
  streamFd_ = -1;
  if (error_ == 0) {
    error_ = closed;
  }
  if (error_ != 0) {
    throw FileError(target_ + ": cannot write the file: " + Reason(error_));
  }
}

bool SameOutput(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  const bool hasA = ::stat(a.c_str(), &sa) == 0;
  const bool hasB = ::stat(b.c_str(), &sb) == 0;
  if (hasA != hasB) {
    return false;
  }
  if (hasA) {
    // Device and inode together identify a file, so two hard links match.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && !S_ISCHR(sa.st_mode);
  }
  namespace fs = std::filesystem;
  std::error_code ea;
  std::error_code eb;
  // Neither file exists yet, so the existing leading part of each path is resolved and the rest
  // tidied by its text: with a plain folder logs, "logs/../a.wav" and "a.wav" match.
  const fs::path pa = fs::weakly_canonical(fs::absolute(a, ea), ea);
  const fs::path pb = fs::weakly_canonical(fs::absolute(b, eb), eb);
  if (ea || eb) {
    return fs::absolute(a, ea).lexically_normal() == fs::absolute(b, eb).lexically_normal();
  }
  return pa == pb;
}

}  // namespace orvake
