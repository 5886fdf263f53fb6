#include "files/SafeFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <random>
#include <system_error>

namespace orvake {
namespace {

constexpr int kCreateAttempts = 100;
constexpr int kMaxLinkDepth = 40;
constexpr std::size_t kRandomLetters = 6;

std::string Reason(int error) {
  return std::generic_category().message(error);
}

std::string FolderOf(const std::string& name) {
  const auto slash = name.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : name.substr(0, slash);
}

// The file that writing `name` really changes: symbolic links are followed to
// the path they lead to, which need not exist yet. Only links of the running
// user are followed (as the kernel's protected-symlinks rule does in shared
// folders): one that someone else planted under a file's name must not turn
// the write against a file of ours. Such a link gives an empty name.
std::string ResolveTarget(const std::string& name) {
  std::string path = name;
  for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      return path;
    }
    if (st.st_uid != ::geteuid()) {
      return {};
    }
    std::array<char, PATH_MAX> link{};
    const ssize_t length = ::readlink(path.c_str(), link.data(), link.size() - 1);
    if (length <= 0) {
      return path;
    }
    const std::string to(link.data(), static_cast<std::size_t>(length));
    path = to.front() == '/' ? to : FolderOf(path) + "/" + to;
  }
  return path;  // a loop: the rename then fails with the system's reason
}

// What an existing target asks of its replacement.
struct TargetState {
  bool exists = false;
  struct stat st {};
};

// 0 when `resolved` may be replaced, else the errno to report. A file
// without any write bit is read-only for everybody, root included, as the
// user meant it.
int CheckTarget(const std::string& resolved, TargetState& state) {
  if (::stat(resolved.c_str(), &state.st) != 0) {
    return errno == ENOENT ? 0 : errno;
  }
  state.exists = true;
  if (S_ISREG(state.st.st_mode) &&
      ((state.st.st_mode & 0222) == 0 || ::access(resolved.c_str(), W_OK) != 0)) {
    return EACCES;
  }
  return 0;
}

std::string RandomHiddenName(const std::string& folder) {
  static constexpr std::string_view kLetters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  std::string name = folder + "/";
  name += kTemporaryPrefix;
  for (std::size_t i = 0; i < kRandomLetters; ++i) {
    name += kLetters[pick(random)];
  }
  name += kTemporarySuffix;
  return name;
}

// A new temporary file in `folder`: unnamed where the file system allows,
// else a hidden named one (tempName set). Returns the descriptor, or -1 with
// errno set.
int OpenTemporary(const std::string& folder, std::string& tempName) {
  tempName.clear();
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) {
    return fd;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return -1;
  }
  int error = EEXIST;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string name = RandomHiddenName(folder);
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      tempName = std::move(name);
      return fd;
    }
    error = errno;
    if (error != EEXIST && error != EINTR) {
      break;
    }
  }
  errno = error;
  return -1;
}

// Gives the unnamed file `fd` a hidden name in `folder`. Returns 0 or errno.
int LinkUnnamed(int fd, const std::string& folder, std::string& tempName) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  int error = EEXIST;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string name = RandomHiddenName(folder);
    int rc = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    if (rc != 0 && errno == ENOENT) {
      // No /proc: the same through the descriptor itself (needs privilege).
      rc = ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
    }
    if (rc == 0) {
      tempName = std::move(name);
      return 0;
    }
    error = errno;
    if (error != EEXIST) {
      break;
    }
  }
  return error;
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);  // best effort: the file itself is already on disk
    ::close(fd);
  }
}

// Makes the temporary file look as the replaced one did.
void TakeOverAttributes(int fd, const TargetState& state) {
  if (!state.exists || !S_ISREG(state.st.st_mode)) {
    return;
  }
  if (::geteuid() == 0) {
    (void)::fchown(fd, state.st.st_uid, state.st.st_gid);
  }
  (void)::fchmod(fd, state.st.st_mode & 07777);
}

// Syncs and closes `fd`, then puts the file in `resolved`'s place. On any
// failure the temporary file is gone. `fd` is closed in every case.
std::optional<ReplaceFailure> Install(int fd, std::string tempName, const std::string& resolved) {
  using Step = ReplaceFailure::Step;
  const std::string folder = FolderOf(resolved);
  auto fail = [&](Step step, int error) {
    if (fd >= 0) {
      ::close(fd);
    }
    if (!tempName.empty()) {
      ::unlink(tempName.c_str());
    }
    return ReplaceFailure{step, error};
  };
  if (::fsync(fd) != 0) {
    return fail(Step::kWrite, errno);
  }
  if (tempName.empty()) {
    if (const int error = LinkUnnamed(fd, folder, tempName); error != 0) {
      return fail(Step::kCreate, error);
    }
  }
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) {
    return fail(Step::kWrite, errno);
  }
  if (::rename(tempName.c_str(), resolved.c_str()) != 0) {
    return fail(Step::kRename, errno);
  }
  SyncFolder(folder);
  return std::nullopt;
}

}  // namespace

int WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t piece = bytes.size() < kWritePieceBytes ? bytes.size() : kWritePieceBytes;
    const ssize_t written = ::write(fd, bytes.data(), piece);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    if (written == 0) {
      return ENOSPC;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return 0;
}

std::optional<ReplaceFailure> ReplaceFile(const std::string& name,
                                          std::span<const std::uint8_t> bytes) {
  using Step = ReplaceFailure::Step;
  const std::string resolved = ResolveTarget(name);
  if (resolved.empty()) {
    return ReplaceFailure{Step::kCreate, EACCES};
  }
  TargetState state;
  if (const int error = CheckTarget(resolved, state); error != 0) {
    return ReplaceFailure{Step::kCreate, error};
  }
  std::string tempName;
  const int fd = OpenTemporary(FolderOf(resolved), tempName);
  if (fd < 0) {
    return ReplaceFailure{Step::kCreate, errno};
  }
  TakeOverAttributes(fd, state);
  if (const int error = WriteAll(fd, bytes); error != 0) {
    ::close(fd);
    if (!tempName.empty()) {
      ::unlink(tempName.c_str());
    }
    return ReplaceFailure{Step::kWrite, error};
  }
  return Install(fd, std::move(tempName), resolved);
}

int CheckFolderTakesFiles(const std::string& folder) {
  std::string tempName;
  const int fd = OpenTemporary(folder, tempName);
  if (fd < 0) {
    return errno;
  }
  ::close(fd);
  if (!tempName.empty()) {
    ::unlink(tempName.c_str());
  }
  return 0;
}

int RemoveStaleTemporaries(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    return 0;
  }
  int removed = 0;
  const std::size_t length = kTemporaryPrefix.size() + kRandomLetters + kTemporarySuffix.size();
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() != length || !name.starts_with(kTemporaryPrefix) ||
        !name.ends_with(kTemporarySuffix)) {
      continue;
    }
    const std::string path = folder + "/" + std::string(name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0) {
      ++removed;
    }
  }
  ::closedir(dir);
  return removed;
}

StreamingFile::StreamingFile(std::string target)
    : target_(std::move(target)), resolved_(ResolveTarget(target_)) {
  TargetState state;
  int error = resolved_.empty() ? EACCES : CheckTarget(resolved_, state);
  if (error == 0) {
    fd_ = OpenTemporary(FolderOf(resolved_), tempName_);
    error = fd_ < 0 ? errno : 0;
  }
  if (error != 0) {
    throw FileError(target_ + ": cannot create the file: " + Reason(error));
  }
  TakeOverAttributes(fd_, state);
  buffer_.reserve(kWritePieceBytes);
}

StreamingFile::~StreamingFile() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
  if (!tempName_.empty()) {
    ::unlink(tempName_.c_str());
  }
}

void StreamingFile::Write(std::string_view text) {
  if (fd_ < 0 || error_ != 0) {
    return;
  }
  buffer_.append(text);
  if (buffer_.size() >= kWritePieceBytes) {
    Flush();
  }
}

// Writes the buffer at the end of what is already stored. A full disk (or a
// file size limit) keeps the bytes, up to kMaxHeldBytes, for the next try,
// so a file written over hours survives a passing shortage of space.
void StreamingFile::Flush() {
  std::size_t done = 0;
  while (error_ == 0 && done < buffer_.size()) {
    const std::size_t piece = std::min(buffer_.size() - done, kWritePieceBytes);
    const ssize_t n = ::pwrite(fd_, buffer_.data() + done, piece, static_cast<off_t>(stored_));
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      stored_ += static_cast<std::uint64_t>(n);
      continue;
    }
    const int error = n == 0 ? ENOSPC : errno;
    if (error == EINTR) {
      continue;
    }
    if ((error == ENOSPC || error == EDQUOT || error == EFBIG) &&
        buffer_.size() - done <= kMaxHeldBytes) {
      break;
    }
    error_ = error;
  }
  buffer_.erase(0, done);
  if (error_ != 0) {
    buffer_.clear();
  }
}

void StreamingFile::Commit() {
  if (fd_ < 0) {
    throw FileError(target_ + ": the file was already closed");
  }
  Flush();
  if (error_ == 0 && !buffer_.empty()) {
    error_ = ENOSPC;  // still no room for what is held
  }
  const int fd = fd_;
  fd_ = -1;
  std::string tempName = std::move(tempName_);
  tempName_.clear();
  std::optional<ReplaceFailure> failure;
  if (error_ != 0) {
    ::close(fd);
    if (!tempName.empty()) {
      ::unlink(tempName.c_str());
    }
    failure = ReplaceFailure{ReplaceFailure::Step::kWrite, error_};
  } else {
    failure = Install(fd, std::move(tempName), resolved_);
  }
  if (failure) {
    throw FileError(target_ + ": cannot write the file: " + Reason(failure->error));
  }
}

}  // namespace orvake
