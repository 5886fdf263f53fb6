#pragma once

// Output names that are not regular files, made in a test's own folder: a
// FIFO with a reader on a thread of the test, and a null device node (1,3),
// which only root may make. Never the machine's own /dev/null.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace orvake::test {

enum class NodeKind { kFifo, kNullDevice };

inline const char* NodeKindName(NodeKind kind) {
  return kind == NodeKind::kFifo ? "FIFO" : "null device";
}

// Empty when `kind` can be made here, else why not (for GTEST_SKIP).
inline std::string NodeUnavailable(NodeKind kind) {
  if (kind == NodeKind::kNullDevice && ::geteuid() != 0)
    return "making a character device node needs root";
  return {};
}

inline bool MakeNode(const std::filesystem::path& path, NodeKind kind) {
  if (kind == NodeKind::kFifo)
    return ::mkfifo(path.c_str(), 0600) == 0;
  return ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
}

// True when `path` is still the node `kind` made, not a file put in its place.
inline bool IsNode(const std::filesystem::path& path, NodeKind kind) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return false;
  if (kind == NodeKind::kFifo)
    return S_ISFIFO(st.st_mode);
  return S_ISCHR(st.st_mode) && ::major(st.st_rdev) == 1 && ::minor(st.st_rdev) == 3;
}

// Reads a FIFO on its own thread from the moment it is made until the
// writer closes it (or kGiveUp passes, so a test cannot hang). The read end
// is open before the constructor returns, so a writer finds a reader.
class FifoReader {
 public:
  static constexpr auto kGiveUp = std::chrono::seconds(120);

  explicit FifoReader(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ >= 0)
      thread_ = std::thread([this] { Run(); });
  }
  ~FifoReader() {
    stop_ = true;
    Join();
    if (fd_ >= 0)
      ::close(fd_);
  }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  bool Opened() const { return fd_ >= 0; }
  // Waits for the writer to close, then gives all it wrote.
  const std::string& Bytes() {
    Join();
    return bytes_;
  }
  // True when a writer came and closed its end (not given up, not stopped).
  bool SawEnd() {
    Join();
    return sawEnd_;
  }

 private:
  void Join() {
    if (thread_.joinable())
      thread_.join();
  }
  void Run() {
    const auto giveUp = std::chrono::steady_clock::now() + kGiveUp;
    char buffer[65536];
    while (!stop_ && std::chrono::steady_clock::now() < giveUp) {
      // Until a writer has come, Linux shows no POLLHUP on this end.
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0)
        continue;
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n > 0) {
        bytes_.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 && (p.revents & POLLHUP)) {
        sawEnd_ = true;
        return;
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        return;
      }
    }
  }

  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::string bytes_;
  bool sawEnd_ = false;
  std::thread thread_;
};

}  // namespace orvake::test
