/*
 * Builds a complete PNG in memory and stores it in a separate step, so an encoding error leaves
 * the disk untouched. EncodePng checks the image and appends the chunks in their order;
 * AppendChunk frames each one, and AppendImageData feeds the rows through a Deflater and cuts its
 * output into IDAT chunks. WritePngFile passes the finished bytes to ReplaceFile and turns a
 * failure into one of the two file exceptions.
 */
#include "png/PngWriter.h"

#define ZLIB_CONST
#include <zlib.h>

#include <array>
#include <cerrno>
#include <climits>
#include <span>
#include <string_view>
#include <system_error>

#include "files/SafeFile.h"

namespace orvake {
namespace {

using namespace std::string_view_literals;

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int kCompressionLevel = 6;
constexpr int kWindowBits = 15;
constexpr int kMemoryLevel = 8;
constexpr std::uint32_t kGamma = 45455;  // gamma 0.45455, scaled by 100000
// The sv suffix keeps the whole literal: built from a plain pointer, the view would end at the
// zero byte that separates keyword and text.
constexpr std::string_view kSoftwareText = "Software\0GLDPNG ver 3.4"sv;
constexpr std::string_view kPrivateChunkData = "GLD3\0\0\0\0"sv;

std::string Reason(int error) {
  return std::generic_category().message(error);
}

[[noreturn]] void ThrowCreateError(const std::string& name, int error) {
  throw FileCreateError("Cannot create file \"" + name + "\". " + Reason(error));
}

[[noreturn]] void ThrowWriteError(const std::string& name, int error) {
  throw FileWriteError("Stream write error in file \"" + name + "\". " + Reason(error));
}

// PNG numbers are big-endian: 45455 is 0x0000B18F and goes out as 00 00 B1 8F.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void PutU16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

std::span<const std::uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Length, type, data and the CRC-32 of type and data.
void AppendChunk(std::vector<std::uint8_t>& out, std::string_view type,
                 std::span<const std::uint8_t> data) {
  PutU32(out, static_cast<std::uint32_t>(data.size()));
  const auto typeBytes = BytesOf(type);
  out.insert(out.end(), typeBytes.begin(), typeBytes.end());
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0L, typeBytes.data(), static_cast<uInt>(typeBytes.size()));
  if (!data.empty()) {  // crc32 with no buffer would restart at 0
    crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  }
  PutU32(out, static_cast<std::uint32_t>(crc));
}

// Owns a deflate stream for the lifetime of one encoding.
class Deflater {
 public:
  Deflater() {
    if (deflateInit2(&stream_, kCompressionLevel, Z_DEFLATED, kWindowBits, kMemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
      throw PngEncodeError(kPngCompressMessage);
    }
  }
  // zlib's internal state points back to stream_, so the object must stay where it was built.
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() { deflateEnd(&stream_); }

  z_stream& Stream() { return stream_; }

 private:
  z_stream stream_{};
};

// Compresses the rows into one zlib stream; every time the 32768-byte output
// buffer is full it becomes one IDAT chunk, and what is left after the finish
// becomes the last one.
void AppendImageData(std::vector<std::uint8_t>& out, const PixelView& image) {
  const std::size_t rowBytes = 1 + 3 * static_cast<std::size_t>(image.width);
  std::vector<std::uint8_t> row(rowBytes);  // row[0] stays 0: no filtering
  std::vector<std::uint8_t> buffer(kIdatPieceBytes);

  Deflater deflater;
  z_stream& zs = deflater.Stream();
  zs.next_out = buffer.data();
  zs.avail_out = static_cast<uInt>(buffer.size());

  // Must follow each deflate call: with no output space left, the next one could return
  // Z_BUF_ERROR, which the loops below treat as a failure.
  const auto emitFullBuffer = [&] {
    if (zs.avail_out == 0) {
      AppendChunk(out, "IDAT", buffer);
      zs.next_out = buffer.data();
      zs.avail_out = static_cast<uInt>(buffer.size());
    }
  };

  for (int y = 0; y < image.height; ++y) {
    const std::uint32_t* src = image.pixels + static_cast<std::ptrdiff_t>(y) * image.strideWords;
    std::uint8_t* dst = row.data() + 1;
    for (int x = 0; x < image.width; ++x) {
      const std::uint32_t p = src[x];
      *dst++ = static_cast<std::uint8_t>(p >> 16);  // red
      *dst++ = static_cast<std::uint8_t>(p >> 8);   // green
      *dst++ = static_cast<std::uint8_t>(p);        // blue
    }
    zs.next_in = row.data();
    zs.avail_in = static_cast<uInt>(row.size());
    // One call may stop early because the buffer filled; row may be overwritten only once zlib has
    // taken all of it.
    while (zs.avail_in > 0) {
      if (deflate(&zs, Z_NO_FLUSH) != Z_OK) {
        throw PngEncodeError(kPngCompressMessage);
      }
      emitFullBuffer();
    }
  }

  // Z_OK means that output is still pending, Z_STREAM_END that the stream is complete. With 70000
  // compressed bytes the chunks hold 32768, 32768 and 4464 bytes.
  for (;;) {
    const int rc = deflate(&zs, Z_FINISH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      throw PngEncodeError(kPngCompressMessage);
    }
    emitFullBuffer();
    if (rc == Z_STREAM_END) {
      break;
    }
  }
  // Nothing is left when the stream ended exactly on a full buffer, and then no empty IDAT is
  // written.
  const std::size_t rest = buffer.size() - zs.avail_out;
  if (rest > 0) {
    AppendChunk(out, "IDAT", std::span(buffer).first(rest));
  }
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const PixelView& image, const ClockFields& utc) {
  // A stride below the width would make rows overlap; the test also refuses a negative stride,
  // that of an image stored bottom up.
  if (image.width <= 0 || image.height <= 0 || image.pixels == nullptr ||
      image.strideWords < image.width) {
    throw PngEncodeError("Write Image (PNG): Invalid image");
  }
  // A row must fit zlib's avail_in, an unsigned int. The sum is done in 64 bits so that it cannot
  // wrap first; with a 32-bit int the widest image allowed is 1431655764 pixels.
  if (3 * static_cast<unsigned long long>(image.width) + 1 > UINT_MAX) {
    throw PngEncodeError("Write Image (PNG): Image too wide");
  }

  std::vector<std::uint8_t> out(kPngSignature.begin(), kPngSignature.end());
  std::vector<std::uint8_t> data;

  PutU32(data, static_cast<std::uint32_t>(image.width));
  PutU32(data, static_cast<std::uint32_t>(image.height));
  data.insert(data.end(), {8, 2, 0, 0, 0});  // depth, truecolour, deflate, no filter, no interlace
  AppendChunk(out, "IHDR", data);

  // data is reused from chunk to chunk and must be emptied first, or the earlier fields would be
  // repeated.
  data.clear();
  PutU16(data, static_cast<std::uint32_t>(utc.year));
  for (int field : {utc.month, utc.day, utc.hour, utc.minute, utc.second}) {
    data.push_back(static_cast<std::uint8_t>(field));
  }
  AppendChunk(out, "tIME", data);

  AppendChunk(out, "tEXt", BytesOf(kSoftwareText));
  AppendChunk(out, "tpNG", BytesOf(kPrivateChunkData));

  data.clear();
  PutU32(data, kGamma);
  AppendChunk(out, "gAMA", data);

  AppendImageData(out, image);
  AppendChunk(out, "IEND", {});
  return out;
}

void WritePngFile(const std::string& name, std::span<const std::uint8_t> png,
                  const StationFolder& folder) {
  const std::string path = folder.File(name).string();
  // ReplaceFile gets the path in the folder, while the messages keep the name as given. A failure
  // at a step other than writing the bytes counts as one of creating the file.
  if (const auto failure = ReplaceFile(path, png)) {
    if (failure->step == ReplaceFailure::Step::kWrite) {
      ThrowWriteError(name, failure->error);
    }
    ThrowCreateError(name, failure->error);
  }
}

}  // namespace orvake
