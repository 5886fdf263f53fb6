#include "files/AppendFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "files/SafeFile.h"

namespace orvake {

namespace {

// Writes all of `bytes` with one write call; a call that stores only part of
// them (a full disk) is reported with ENOSPC, as no second call may follow
// another writer's row. The part it stored is cut off again when nothing was
// written after it, so the row can be written whole later and the log holds
// no torn piece of it.
int WriteOnce(int fd, std::string_view bytes) {
  for (;;) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return errno;
    }
    if (static_cast<std::size_t>(n) == bytes.size()) {
      return 0;
    }
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    struct stat st {};
    if (n > 0 && end >= n && ::fstat(fd, &st) == 0 && st.st_size == end) {
      // Shrinking a file needs no room; should it fail all the same, the
      // next row starts on a new line past the piece.
      (void)::ftruncate(fd, end - n);
    }
    return ENOSPC;
  }
}

}  // namespace

AppendFile::AppendFile(std::string name, std::string header)
    : name_(std::move(name)), header_(std::move(header)) {}

AppendFile::~AppendFile() {
  Close();
}

void AppendFile::Open() {
  // Read access lets the last byte be checked for a torn line; a file we
  // may only write is still appended to. A link under the log's name is
  // refused (O_NOFOLLOW), and so is anything but a regular file: O_NONBLOCK
  // keeps a FIFO from holding the program at open, fstat refuses it after.
  constexpr int kFlags = O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  int fd = ::open(name_.c_str(), O_RDWR | kFlags, 0666);
  if (fd < 0 && errno == EACCES) {
    fd = ::open(name_.c_str(), O_WRONLY | kFlags, 0666);
  }
  if (fd < 0 && errno == ELOOP) {
    throw FileError(name_ + ": cannot open the log: it is a link, which a log may not be");
  }
  if (fd < 0) {
    Fail("cannot open the log", errno);
  }
  fd_ = fd;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    Fail("cannot open the log", errno);
  }
  if (!S_ISREG(st.st_mode)) {
    Close();
    throw FileError(name_ + ": cannot open the log: it is not a regular file");
  }
  needNewline_ = false;
  if (st.st_size == 0) {
    if (const int e = WriteOnce(fd_, header_); e != 0) {
      Fail("cannot write the log", e);
    }
    return;
  }
  char last = '\n';
  const ssize_t n = ::pread(fd_, &last, 1, st.st_size - 1);
  if (n < 0) {
    // Opened for writing only: the last byte cannot be read back. Start a
    // new line to be safe; an empty line harms no reader of the rows.
    needNewline_ = true;
    return;
  }
  needNewline_ = n == 1 && last != '\n';
}

void AppendFile::Append(std::string_view row) {
  if (fd_ < 0) {
    Open();
  }
  int e = 0;
  if (needNewline_) {
    std::string line;
    line.reserve(row.size() + 1);
    line += '\n';
    line += row;
    e = WriteOnce(fd_, line);
  } else {
    e = WriteOnce(fd_, row);
  }
  if (e != 0) {
    Fail("cannot write the log", e);
  }
  needNewline_ = false;
}

void AppendFile::Sync() {
  if (fd_ >= 0 && ::fsync(fd_) != 0) {
    Fail("cannot write the log", errno);
  }
}

void AppendFile::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void AppendFile::Fail(const char* what, int error) {
  Close();
  throw FileError(name_ + ": " + what + ": " + std::generic_category().message(error));
}

}  // namespace orvake
