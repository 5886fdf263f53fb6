/*
 * Finds and reads the chart files of one prefix in one folder. The constructor splits the prefix
 * into a folder and a file stem, and IsChartName is the gate that both List and Open put names
 * through before touching a file. Read builds on Open, so it inherits its checks. Files are
 * reached relative to an opened folder descriptor, and only regular files are accepted.
 */
#include "web/ChartFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace orvake::web {

namespace {

constexpr std::size_t kDigits = 10;  // yymmddhhmm
constexpr std::string_view kExtension = ".png";

bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  // Takes ownership of the descriptor; a negative one, from a failed open, is accepted and never
  // closed.
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  // A copy would close the same number twice, perhaps after it had been given to another file.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::chrono::system_clock::time_point ModifiedTime(const struct stat& st) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

}  // namespace

// The prefix "charts/night" gives the stem "night" in the folder "charts/" below the station
// folder. Without a slash the whole prefix is the stem, and an absolute prefix sets the station
// folder aside.
ChartFolder::ChartFolder(const std::filesystem::path& stationDir, std::string_view prefix) {
  const std::size_t slash = prefix.rfind('/');
  stem_ = std::string(slash == std::string_view::npos ? prefix : prefix.substr(slash + 1));
  const std::filesystem::path folderPart =
      slash == std::string_view::npos
          ? std::filesystem::path()
          : std::filesystem::path(std::string(prefix.substr(0, slash + 1)));
  const std::filesystem::path base = stationDir.empty() ? std::filesystem::path(".") : stationDir;
  folder_ = folderPart.is_absolute() ? folderPart : base / folderPart;
}

bool ChartFolder::IsChartName(std::string_view name) const {
  // A NUL would cut the name short in the C calls, so that another file than the one checked would
  // be opened, and a slash would lead out of the folder.
  if (name.size() > NAME_MAX || name.find('\0') != std::string_view::npos ||
      name.find('/') != std::string_view::npos || name.substr(0, stem_.size()) != stem_) {
    return false;
  }
  std::string_view rest = name.substr(stem_.size());
  if (rest.size() < kDigits + kExtension.size() ||
      rest.substr(rest.size() - kExtension.size()) != kExtension ||
      !AllDigits(rest.substr(0, kDigits))) {
    return false;
  }
  // What lies between the ten digits and the extension: empty for a plain name, "-12" for a
  // numbered one. "-1" and leading zeros such as "-02" are refused, while "-10" passes.
  rest = rest.substr(kDigits, rest.size() - kDigits - kExtension.size());
  if (rest.empty()) {
    return true;
  }
  // "-2" .. "-99": a further chart that started in the same minute.
  if (rest.size() < 2 || rest.size() > 3 || rest[0] != '-' || !AllDigits(rest.substr(1)) ||
      rest[1] == '0' || rest == "-1") {
    return false;
  }
  return true;
}

std::vector<ChartEntry> ChartFolder::List(std::size_t limit, std::size_t* total) const {
  std::vector<ChartEntry> entries;
  Fd dirFd(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.get() >= 0) {
    // closedir closes the descriptor given to fdopendir, so the stream gets a duplicate and dirFd
    // stays valid for fstatat.
    if (DIR* dir = ::fdopendir(::dup(dirFd.get()))) {
      while (const dirent* e = ::readdir(dir)) {
        const std::string_view name(e->d_name);
        struct stat st {};
        if (!IsChartName(name) ||
            ::fstatat(dirFd.get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode)) {
          continue;
        }
        entries.push_back(
            {std::string(name), ModifiedTime(st), static_cast<std::uint64_t>(st.st_size)});
      }
      ::closedir(dir);
    }
  }
  // Counted before the cut to limit, so the caller learns how many charts there are in all.
  if (total != nullptr) {
    *total = entries.size();
  }
  // Newest first; equal times fall back to the name, descending, so the order does not depend on
  // how the folder is read.
  const auto newer = [](const ChartEntry& a, const ChartEntry& b) {
    return a.modified != b.modified ? a.modified > b.modified : a.name > b.name;
  };
  const std::size_t keep = std::min(limit, entries.size());
  std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(keep),
                    entries.end(), newer);
  entries.resize(keep);
  return entries;
}

// The caller owns the returned descriptor and must close it. Every refusal or failure gives -1 and
// leaves info as it was.
int ChartFolder::Open(std::string_view name, ChartEntry* info) const {
  if (!IsChartName(name)) {
    return -1;
  }
  Fd dirFd(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.get() < 0) {
    return -1;
  }
  // O_NOFOLLOW: a symbolic link under a chart's name is refused, whatever it
  // points at; O_NONBLOCK: a FIFO under that name cannot stall the server.
  const int fd = ::openat(dirFd.get(), std::string(name).c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st {};
  // Checked on the open descriptor rather than by name, so the answer holds for the very file
  // returned even if the name is replaced meanwhile.
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) > kMaxChartBytes) {
    if (fd >= 0) {
      ::close(fd);
    }
    return -1;
  }
  if (info != nullptr) {
    *info = {std::string(name), ModifiedTime(st), static_cast<std::uint64_t>(st.st_size)};
  }
  return fd;
}

std::optional<std::string> ChartFolder::Read(std::string_view name) const {
  ChartEntry info;
  Fd fd(Open(name, &info));
  if (fd.get() < 0) {
    return std::nullopt;
  }
  // The size is the one seen at opening: bytes appended later are not read, and an empty file
  // gives an empty string, not nullopt.
  std::string bytes(static_cast<std::size_t>(info.sizeBytes), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // A read of 0 means the file has become shorter than that size; no partial chart is returned.
    if (n <= 0) {
      return std::nullopt;
    }
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

}  // namespace orvake::web
