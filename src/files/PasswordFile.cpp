/*
 * Finds the password file that a configuration key names and reads the password from its first
 * line. PasswordFileInFolder checks the name by its text alone; ReadPassword, given the same
 * folder, has OpenBeneath enforce the rule on the disk. Owner, type and mode are then checked on
 * the open descriptor, before a byte is read. Each refusal is thrown as PasswordFileError, without
 * the file's text.
 */
#include "files/PasswordFile.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

namespace orvake {

namespace {

namespace fs = std::filesystem;

// Bounds the whole file, not only its first line.
constexpr std::size_t kMaxPasswordBytes = 4096;

// The cast matters where char is signed: the UTF-8 byte 0xC3 would be -61 and count as a control
// character. A tab (0x09) is one.
bool HasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Opens `file` for reading beneath `folder` with no link anywhere on the way.
int OpenBeneath(const fs::path& folder, const fs::path& file) {
  // The folder itself may be reached through a link; the ban covers only what lies beneath it.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0)
    return -1;
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const fs::path relative = file.lexically_relative(folder);
  long fd = ::syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how);
  if (fd < 0 && errno == ENOSYS) {
    // A kernel without openat2: the same walk, one name at a time, none of
    // them a link, never above the folder.
    int at = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    fd = -1;
    errno = 0;
    for (auto it = relative.begin(); at >= 0 && it != relative.end(); ++it) {
      const bool last = std::next(it) == relative.end();
      // Any ".." is refused, even one that would stay inside. An empty name comes from a trailing
      // slash, as in "pw/".
      if (*it == ".." || it->empty()) {
        errno = EXDEV;
        break;
      }
      // For "keys/pw", "keys" is opened as a folder and "pw" then relative to that descriptor, so
      // renaming a folder meanwhile cannot redirect the walk.
      const int next = ::openat(at, it->c_str(),
                                last ? how.flags : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      const int saved = errno;
      ::close(at);
      at = -1;
      errno = saved;
      if (next < 0)
        break;
      if (last)
        fd = next;
      else
        at = next;
    }
    if (at >= 0)
      ::close(at);
  }
  // close may change errno, which ReadPassword needs to choose its message.
  const int saved = errno;
  ::close(dir);
  errno = saved;
  return static_cast<int>(fd);
}

}  // namespace

// "Observer.ini" alone gives ".", since an empty folder would make ReadPassword skip the walk
// beneath it.
fs::path StationFolderOf(const fs::path& observerIni) {
  return observerIni.parent_path().empty() ? fs::path(".") : observerIni.parent_path();
}

fs::path PasswordFileInFolder(const fs::path& observerIni, const std::string& key,
                              const std::string& value) {
  const fs::path passwordPath(value);
  // Compares whole path parts, so a name like "a..b" passes.
  const auto up = std::find(passwordPath.begin(), passwordPath.end(), fs::path(".."));
  if (passwordPath.is_absolute() || up != passwordPath.end()) {
    throw PasswordFileError(observerIni.string() + ": the key '" + key +
                            "' must name a file inside the station folder");
  }
  return StationFolderOf(observerIni) / passwordPath;
}

std::string ReadPassword(const fs::path& file, const fs::path& folder) {
  const std::string name = file.string();
  // Without a folder, O_NOFOLLOW refuses a link only as the last part of the path. O_NONBLOCK
  // keeps a FIFO from holding the open until the type check refuses it.
  const int fd = folder.empty()
                     ? ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)
                     : OpenBeneath(folder, file);
  if (fd < 0) {
    if (errno == ELOOP && folder.empty())
      throw PasswordFileError(name + ": the password file must be a regular file, not a link");
    if (errno == ELOOP || errno == EXDEV) {
      throw PasswordFileError(name +
                              ": the password file must be inside the station folder, with no "
                              "link on the way to it");
    }
    throw PasswordFileError(name + ": cannot open the password file: " + std::strerror(errno));
  }
  // Closes the descriptor on every return and throw below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    throw PasswordFileError(name + ": cannot read the password file: " + std::strerror(errno));
  if (!S_ISREG(st.st_mode))
    throw PasswordFileError(name + ": the password file must be a regular file");
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    throw PasswordFileError(name + ": the password file belongs to user " +
                            std::to_string(st.st_uid) +
                            ", not to the user running the station (chown it)");
  }
  // Keeps the setuid, setgid and sticky bits as well, so 04600 is refused just as 0640 is.
  const mode_t mode = st.st_mode & 07777;
  if (mode != 0600 && mode != 0400) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", unsigned(mode));
    throw PasswordFileError(name + ": the password file has mode " + octal +
                            "; only its owner may read it (chmod 600)");
  }
  // One byte over the limit tells a file of exactly 4096 bytes, which is accepted, from a longer
  // one.
  std::string text(kMaxPasswordBytes + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      throw PasswordFileError(name + ": cannot read the password file: " + std::strerror(errno));
    if (n == 0)
      break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kMaxPasswordBytes)
    throw PasswordFileError(name + ": the password file is too long to hold a password");
  text.resize(got);
  // Cut before the control check, so "secret\r\nnote" gives "secret" and its line ending is not
  // taken for a control character. Spaces are kept.
  if (const auto end = text.find_first_of("\r\n"); end != std::string::npos)
    text.resize(end);
  // A blank first line counts as empty, whatever follows it.
  if (text.empty())
    throw PasswordFileError(name + ": the password file is empty");
  if (HasControl(text))
    throw PasswordFileError(name +
                            ": the password holds a control character, which a server would read "
                            "as the end of the command");
  return text;
}

}  // namespace orvake
