/*
 * Reads a regular file into memory within a byte bound, either whole or as its last part cut to
 * whole lines. Both public functions go through Read, which opens the file, checks its type and
 * size, and fetches the bytes with ReadFrom. The checks use the open descriptor, so the file
 * examined is the file read even if its name changes hands meanwhile. Failed system calls are
 * reported in the returned structure.
 */
#include "files/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orvake {

namespace {

// Closes the descriptor on each way out of Read. A copy would close the same number twice, hence
// the deleted copy operations.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

void Failed(RegularFileText& text, int error) {
  text.bytes.clear();
  text.error = error;
  if (error == ELOOP) {
    text.problem = "is a link, which is not followed here";
  } else {
    text.problem = "cannot be read: " + std::generic_category().message(error);
  }
}

// Reads from `offset` to the end of the file, or `limit` bytes at most.
// Returns 0 or the errno of the failed read.
int ReadFrom(int fd, std::uint64_t offset, std::uint64_t limit, std::string& out) {
  // The whole limit is allocated up front, so it sets the memory used even when the file turns out
  // shorter; resize trims the rest.
  out.assign(static_cast<std::size_t>(limit), '\0');
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n =
        ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      out.clear();
      return errno;
    }
    // The file ended before the limit, which is the normal end of a whole read and also covers a
    // file that shrank.
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return 0;
}

RegularFileText Read(const std::string& path, std::uint64_t maxBytes, Links links, bool tail) {
  RegularFileText text;
  // O_NONBLOCK keeps a FIFO without a writer from blocking the open, so that the type check below
  // gets to refuse it.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (links == Links::kRefuse) {
    flags |= O_NOFOLLOW;
  }
  const Descriptor fd(::open(path.c_str(), flags));
  if (fd.get() < 0) {
    Failed(text, errno);
    return text;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    Failed(text, errno);
    return text;
  }
  if (!S_ISREG(st.st_mode)) {
    text.problem = "is not a regular file";
    return text;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t from = 0;
  if (size > maxBytes) {
    if (!tail) {
      text.problem = "is " + std::to_string(size) + " bytes, more than the " +
                     std::to_string(maxBytes) + " this file may hold";
      return text;
    }
    // With 1000 bytes and a bound of 300, the tail starts at 700.
    from = size - maxBytes;
  }
  // A file that grows meanwhile is read up to the size seen; one byte more
  // shows that a whole file went past its bound.
  const std::uint64_t limit = tail ? size - from : maxBytes + 1;
  if (const int e = ReadFrom(fd.get(), from, limit, text.bytes); e != 0) {
    Failed(text, e);
    return text;
  }
  if (!tail && text.bytes.size() > maxBytes) {
    text.bytes.clear();
    text.problem = "is more than the " + std::to_string(maxBytes) + " bytes this file may hold";
    return text;
  }
  if (from > 0) {
    text.fromFileStart = false;
    const std::size_t nl = text.bytes.find('\n');
    // A tail may begin inside a line, so everything through its first newline goes: "b\nccc\n"
    // leaves "ccc\n". Without a newline nothing is left.
    text.bytes.erase(0, nl == std::string::npos ? text.bytes.size() : nl + 1);
  }
  return text;
}

}  // namespace

RegularFileText ReadRegularFile(const std::string& path, std::uint64_t maxBytes, Links links) {
  return Read(path, maxBytes, links, false);
}

RegularFileText ReadRegularTail(const std::string& path, std::uint64_t maxBytes, Links links) {
  return Read(path, maxBytes, links, true);
}

}  // namespace orvake
