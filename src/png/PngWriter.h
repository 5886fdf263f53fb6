#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "error/Error.h"
#include "clock/Clock.h"
#include "files/StationFolder.h"

namespace orvake {

// A read-only view of 32-bit pixels 0xffRRGGBB (QImage::Format_RGB32 words).
struct PixelView {
  int width = 0;
  int height = 0;
  const std::uint32_t* pixels = nullptr;
  std::ptrdiff_t strideWords = 0;  // words from one row to the next
};

// The file cannot be created or emptied; the message names the file and the
// operating system's reason.
class FileCreateError : public Error {
 public:
  using Error::Error;
};
// A write stored fewer bytes than asked (full disk).
class FileWriteError : public Error {
 public:
  using Error::Error;
};
// The compressor reported an error.
class PngEncodeError : public Error {
 public:
  using Error::Error;
};

inline constexpr const char* kPngCompressMessage = "Write Image (PNG): Write Error";
inline constexpr std::size_t kIdatPieceBytes = 32768;

// The complete PNG file for `image`: signature, IHDR (8-bit truecolour), tIME
// (`utc`), tEXt Software, tpNG, gAMA 45455, IDAT pieces of 32768 bytes, IEND.
// Rows unfiltered, one zlib stream at level 6, window 15, memory level 8.
std::vector<std::uint8_t> EncodePng(const PixelView& image, const ClockFields& utc);

// Writes encoded PNG bytes to `name`. The bytes go to a temporary file beside
// `name`, which is renamed over `name` only after a complete write; on
// failure the temporary file is removed and an existing file of that name is
// left untouched. `name` is taken in `folder`; messages name it as given.
// Throws FileCreateError or FileWriteError.
void WritePngFile(const std::string& name, std::span<const std::uint8_t> png,
                  const StationFolder& folder = {});

}  // namespace orvake
