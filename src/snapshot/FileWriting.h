#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace orvake {

// Largest piece handed to the file system in one write call.
inline constexpr std::size_t kWritePieceBytes = 64 * 1024;

// Writes all of `bytes` to the open descriptor `fd` in pieces of at most
// kWritePieceBytes, going on after a partial write and after EINTR. Throws
// EWriteError naming `fileName` with the system's reason as soon as a write
// stores nothing (a full disk, an I/O error, a file size limit).
void WriteInPieces(int fd, std::span<const std::uint8_t> bytes, const std::string& fileName);

// Where replacing a file failed, and the operating system's errno for it.
struct ReplaceFailure {
  enum class Step {
    kCreate,  // the temporary file could not be made
    kWrite,   // writing, syncing or closing it failed
    kRename,  // it could not be put in the target's place
  };
  Step step;
  int error;
};

// Writes `bytes` to a new temporary file beside `name` (permissions 0666 less
// the umask), syncs and closes it, renames it over `name` and syncs the folder
// (best effort). Either `name` then holds exactly `bytes`, or the temporary
// file is gone, an existing `name` is untouched and the failure comes back.
std::optional<ReplaceFailure> ReplaceFile(const std::string& name,
                                          std::span<const std::uint8_t> bytes);

}  // namespace orvake
