#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "error/Error.h"

namespace orvake {

// The one way ORVAKE writes a file: a reader sees either the old file or the
// complete new one, never half of it.
//
// The new bytes go to an unnamed temporary file in the target's folder
// (O_TMPFILE), which is synced and then put in the target's place under a
// short hidden name (kTemporaryPrefix + 6 letters + kTemporarySuffix) and
// renamed over the target. A process killed while writing therefore leaves
// nothing behind; only a kill between those last two steps can leave one
// hidden file, which RemoveStaleTemporaries clears. File systems without
// O_TMPFILE get the named hidden file from the start.
//
// The target is treated as the user left it:
//  - an existing file that may not be written (no write permission for us,
//    or no write bit at all, as a read-only file) is refused with EACCES;
//  - the new file keeps an existing file's permission bits (and, for root,
//    its owner); a new file gets 0666 less the umask;
//  - when the target is a symbolic link of the running user, the file it
//    leads to is replaced and the link stays a link; a link of another user
//    is refused (EACCES) and what it leads to is left alone.

inline constexpr std::string_view kTemporaryPrefix = ".orvake-";
inline constexpr std::string_view kTemporarySuffix = ".tmp";

// Largest piece handed to the file system in one write call.
inline constexpr std::size_t kWritePieceBytes = 64 * 1024;

// Where replacing a file failed, and the operating system's errno for it.
struct ReplaceFailure {
  enum class Step {
    kCreate,  // the file may not be written, or the temporary file could not be made
    kWrite,   // writing, syncing or closing it failed
    kRename,  // it could not be put in the target's place
  };
  Step step;
  int error;
};

// Replaces `name` with exactly `bytes`. On failure an existing `name` is
// untouched, no temporary file remains, and the failing step comes back.
std::optional<ReplaceFailure> ReplaceFile(const std::string& name,
                                          std::span<const std::uint8_t> bytes);

// Writes all of `bytes` to the open descriptor `fd` in pieces of at most
// kWritePieceBytes, going on after a partial write and after EINTR. Returns 0,
// or the errno of the write that stored nothing (ENOSPC when it stored
// nothing without an error).
int WriteAll(int fd, std::span<const std::uint8_t> bytes);

// 0 when `folder` takes new files, else the errno that refuses them. Leaves
// nothing behind, even if the process is killed meanwhile.
int CheckFolderTakesFiles(const std::string& folder);

// Removes the hidden temporary files of ReplaceFile and StreamingFile that a
// killed process left in `folder`. Only call it while no other program
// writes in that folder (the station lock). Returns how many it removed.
int RemoveStaleTemporaries(const std::string& folder);

// A failure of StreamingFile; the message names the target and the reason.
class FileError : public Error {
 public:
  using Error::Error;
};

// A file written piece by piece that appears whole or not at all: Commit()
// puts it in the target's place as ReplaceFile does. Destroyed without
// Commit(), nothing is left and an existing target stays as it was.
class StreamingFile {
 public:
  // Opens the temporary file at once, so an unwritable folder shows before
  // any work is done. Throws FileError "<target>: cannot create the file: …".
  explicit StreamingFile(std::string target);
  ~StreamingFile();
  StreamingFile(const StreamingFile&) = delete;
  StreamingFile& operator=(const StreamingFile&) = delete;

  // Bytes held in memory while the disk is full; beyond this a write fails.
  static constexpr std::size_t kMaxHeldBytes = 16 * 1024 * 1024;

  // Buffered; a failed write shows at the latest at Commit(). A full disk
  // only holds the bytes back: they are written once there is room again.
  void Write(std::string_view text);
  // Throws FileError "<target>: cannot write the file: …".
  void Commit();

  const std::string& Target() const { return target_; }

 private:
  void Flush();

  std::string target_;
  std::string resolved_;  // the file actually replaced (through links)
  int fd_ = -1;
  std::string tempName_;  // set only for a named temporary file
  unsigned modeBits_ = 0;
  std::string buffer_;
  std::uint64_t stored_ = 0;  // bytes written to the file
  int error_ = 0;             // the first write error
};

}  // namespace orvake
