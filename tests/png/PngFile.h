#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvake::testing {

// CRC-32 of the PNG standard (polynomial 0xEDB88320), computed bit by bit
// here so the chunks are checked independently of zlib.
inline std::uint32_t ReferenceCrc32(const std::uint8_t* data, std::size_t size,
                                    std::uint32_t crc = 0) {
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
  }
  return ~crc;
}

struct PngChunk {
  std::string type;
  std::vector<std::uint8_t> data;
  bool crcMatches = false;
};

inline std::uint32_t BigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// Walks the chunks after the signature; throws if the file is cut short or
// carries bytes after the last chunk.
inline std::vector<PngChunk> ReadChunks(const std::vector<std::uint8_t>& file) {
  static constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 0x50, 0x4E, 0x47,
                                                             0x0D, 0x0A, 0x1A, 0x0A};
  if (file.size() < 8 || !std::equal(kSignature.begin(), kSignature.end(), file.begin())) {
    throw std::runtime_error("no PNG signature");
  }
  std::vector<PngChunk> chunks;
  std::size_t pos = 8;
  while (pos < file.size()) {
    if (file.size() - pos < 12) {
      throw std::runtime_error("chunk header cut short");
    }
    const std::uint32_t length = BigEndian32(&file[pos]);
    if (file.size() - pos - 12 < length) {
      throw std::runtime_error("chunk data cut short");
    }
    PngChunk chunk;
    chunk.type.assign(reinterpret_cast<const char*>(&file[pos + 4]), 4);
    chunk.data.assign(file.begin() + static_cast<std::ptrdiff_t>(pos + 8),
                      file.begin() + static_cast<std::ptrdiff_t>(pos + 8 + length));
    const std::uint32_t stored = BigEndian32(&file[pos + 8 + length]);
    chunk.crcMatches = stored == ReferenceCrc32(&file[pos + 4], 4 + std::size_t{length});
    chunks.push_back(std::move(chunk));
    pos += 12 + length;
  }
  return chunks;
}

// Decodes with Qt's PNG reader (libpng), independent of the writer.
inline QImage DecodeWithQt(const std::vector<std::uint8_t>& file) {
  QByteArray bytes(reinterpret_cast<const char*>(file.data()), static_cast<qsizetype>(file.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  return reader.read();
}

}  // namespace orvake::testing
