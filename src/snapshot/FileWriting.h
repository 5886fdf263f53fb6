#pragma once

#include <cstddef>
#include <cstdint>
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

}  // namespace orvake
