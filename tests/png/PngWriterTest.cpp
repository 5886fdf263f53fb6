/*
 * These tests encode pixel arrays to PNG in memory and check the bytes in two independent ways. Qt
 * decodes the file for a comparison pixel by pixel, and the chunks are walked one after another
 * for order, contents and checksums. The compressed data is also compared with a stream the test
 * makes itself, from rows it builds out of the source words. The chart tests share a fixture that
 * encodes one chart-like picture; the shape tests build small images of their own.
 */
#include "png/PngWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "ChartLikeImage.h"
#include "PngFile.h"

namespace orvake {
namespace {

using namespace orvake::testing;

constexpr ClockFields kUtc{2001, 2, 3, 3, 5, 6};

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) {
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

// Copies by the string's length, so zero bytes inside the text are kept.
std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// The unfiltered rows (filter byte 0, then red, green, blue) made from the
// source words by the test itself.
std::vector<std::uint8_t> RawRows(const PixelView& image) {
  std::vector<std::uint8_t> rows;
  for (int y = 0; y < image.height; ++y) {
    rows.push_back(0);
    for (int x = 0; x < image.width; ++x) {
      // Rows start strideWords apart, not width apart, which steps over any padding at the end of
      // a row.
      const std::uint32_t p = image.pixels[y * image.strideWords + x];
      rows.push_back(static_cast<std::uint8_t>((p >> 16) & 0xFF));
      rows.push_back(static_cast<std::uint8_t>((p >> 8) & 0xFF));
      rows.push_back(static_cast<std::uint8_t>(p & 0xFF));
    }
  }
  return rows;
}

// The whole image compressed in one call with the same settings.
std::vector<std::uint8_t> CompressInOneGo(const std::vector<std::uint8_t>& raw) {
  // Zeroing the struct leaves the allocator fields null, which makes zlib use its own.
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the worst-case size for these settings, so it must follow deflateInit2.
  // With that much room a single Z_FINISH call has to reach the end of the stream.
  std::vector<std::uint8_t> out(deflateBound(&zs, raw.size()));
  zs.next_in = const_cast<Bytef*>(raw.data());
  zs.avail_in = static_cast<uInt>(raw.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

class ChartPng : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared: file_ is encoded from chart_ and must
  // stay below it.
  std::vector<std::uint32_t> chart_ = MakeChartLikeImage();
  std::vector<std::uint8_t> file_ = EncodePng(ViewOf(chart_), kUtc);
};

TEST_F(ChartPng, DecodesToExactlyTheChartPixels) {
  const QImage decoded = DecodeWithQt(file_);
  ASSERT_FALSE(decoded.isNull());
  ASSERT_EQ(decoded.width(), kChartWidth);
  ASSERT_EQ(decoded.height(), kChartHeight);
  int mismatches = 0;
  for (int y = 0; y < kChartHeight; ++y) {
    for (int x = 0; x < kChartWidth; ++x) {
      const std::uint32_t want = chart_[static_cast<std::size_t>(y) * kChartWidth + x];
      // Only the first five wrong pixels are printed, but all are counted, so a broken encoder
      // does not flood the log with 251600 messages.
      if (decoded.pixel(x, y) != want && ++mismatches <= 5) {
        ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " is " << decoded.pixel(x, y)
                      << ", expected " << want;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST_F(ChartPng, ChunksInOrderWithExactContentsAndCrcs) {
  const auto chunks = ReadChunks(file_);
  // Five leading chunks, at least one IDAT and IEND make seven. The check also guards the fixed
  // indexes below.
  ASSERT_GE(chunks.size(), 7u);
  for (const auto& c : chunks) {
    EXPECT_TRUE(c.crcMatches) << c.type;
  }
  EXPECT_EQ(chunks[0].type, "IHDR");
  // Width 0x0275 is 629 and height 0x0190 is 400, followed by 8 bits per channel, colour type 2
  // (RGB without alpha) and no interlacing.
  EXPECT_EQ(chunks[0].data, Bytes({0, 0, 0x02, 0x75, 0, 0, 0x01, 0x90, 8, 2, 0, 0, 0}));
  EXPECT_EQ(chunks[1].type, "tIME");
  EXPECT_EQ(chunks[1].data, Bytes({0x07, 0xD1, 2, 3, 3, 5, 6}));
  EXPECT_EQ(chunks[2].type, "tEXt");
  // The length 23 is given because the text holds a zero byte after "Software": 8 + 1 + 14.
  // Without it the string would end there.
  EXPECT_EQ(chunks[2].data, Bytes(std::string("Software\0GLDPNG ver 3.4", 23)));
  EXPECT_EQ(chunks[3].type, "tpNG");
  EXPECT_EQ(chunks[3].data, Bytes({'G', 'L', 'D', '3', 0, 0, 0, 0}));
  EXPECT_EQ(chunks[4].type, "gAMA");
  // The PNG format stores gamma times 100000, so this is 0.45455, or 1/2.2.
  EXPECT_EQ(chunks[4].data, Bytes({0, 0, 0xB1, 0x8F}));  // 45455
  for (std::size_t i = 5; i + 1 < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].type, "IDAT") << "chunk " << i;
  }
  EXPECT_EQ(chunks.back().type, "IEND");
  EXPECT_TRUE(chunks.back().data.empty());
}

TEST_F(ChartPng, ImageDataIsOneStreamCutInto32KPieces) {
  const auto chunks = ReadChunks(file_);
  std::vector<std::vector<std::uint8_t>> idats;
  std::vector<std::uint8_t> stream;
  for (const auto& c : chunks) {
    if (c.type == "IDAT") {
      idats.push_back(c.data);
      stream.insert(stream.end(), c.data.begin(), c.data.end());
    }
  }
  ASSERT_GE(idats.size(), 2u) << "the fixture should need more than one piece";
  // Every piece but the last must be full; the last holds the remainder and may not be empty.
  for (std::size_t i = 0; i + 1 < idats.size(); ++i) {
    EXPECT_EQ(idats[i].size(), kIdatPieceBytes) << "IDAT " << i;
  }
  EXPECT_GT(idats.back().size(), 0u);
  EXPECT_LE(idats.back().size(), kIdatPieceBytes);

  const auto raw = RawRows(ViewOf(chart_));
  // Each row is one filter byte and 629 pixels of 3 bytes.
  ASSERT_EQ(raw.size(), 755200u);  // 400 rows of 1888 bytes
  // However the writer feeds its rows to zlib, the joined pieces must equal the stream of one
  // single call. An extra flush or another compression setting would show here.
  EXPECT_EQ(stream, CompressInOneGo(raw));
}

TEST(ChartPngShapes, SmallAndPaddedImagesRoundTrip) {
  // Stride wider than the row: the padding words must never reach the file.
  const struct {
    int width;
    int height;
    int stride;
  } shapes[] = {{1, 1, 1}, {3, 2, 5}, {17, 9, 32}, {629, 3, 640}};
  for (const auto& s : shapes) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + " stride " +
                 std::to_string(s.stride));
    // The fill colour is not in the palette, so a padding word taken for a pixel would not match.
    std::vector<std::uint32_t> words(static_cast<std::size_t>(s.stride) * s.height, 0xFFABCDEF);
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) {
        // Steps of 7 across and 3 down move through the 17 entries, so neighbouring pixels differ
        // and a shifted row is noticed. For example, x = 3, y = 1 gives 24 % 17 = 7.
        words[static_cast<std::size_t>(y) * s.stride + x] =
            kChartPalette[static_cast<std::size_t>(x * 7 + y * 3) % kChartPalette.size()];
      }
    }
    const PixelView view{s.width, s.height, words.data(), s.stride};
    const auto file = EncodePng(view, kUtc);
    const QImage decoded = DecodeWithQt(file);
    ASSERT_EQ(decoded.size(), QSize(s.width, s.height));
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) {
        ASSERT_EQ(decoded.pixel(x, y), words[static_cast<std::size_t>(y) * s.stride + x])
            << x << "," << y;
      }
    }
    std::vector<std::uint8_t> stream;
    for (const auto& c : ReadChunks(file)) {
      if (c.type == "IDAT") {
        stream.insert(stream.end(), c.data.begin(), c.data.end());
      }
    }
    EXPECT_EQ(stream, CompressInOneGo(RawRows(view)));
  }
}

TEST(ChartPngShapes, ReservedAlphaByteIsIgnored) {
  // The fourth byte of a 32-bit pixel is skipped whatever it holds.
  const std::vector<std::uint32_t> words = {0x00112233, 0x7F445566, 0xFF778899};
  const auto decoded = DecodeWithQt(EncodePng(PixelView{3, 1, words.data(), 3}, kUtc));
  ASSERT_EQ(decoded.width(), 3);
  EXPECT_EQ(decoded.pixel(0, 0), 0xFF112233u);
  EXPECT_EQ(decoded.pixel(1, 0), 0xFF445566u);
  EXPECT_EQ(decoded.pixel(2, 0), 0xFF778899u);
}

TEST(ChartPngShapes, EmptyImageIsRefused) {
  const std::uint32_t word = 0;
  // Zero width, zero height, no pixels, and a stride of 1 that is shorter than the row of 2.
  const PixelView bad[] = {
      {0, 1, &word, 1}, {1, 0, &word, 1}, {1, 1, nullptr, 1}, {2, 1, &word, 1}};
  for (const auto& v : bad) {
    EXPECT_THROW(EncodePng(v, kUtc), PngEncodeError);
  }
}

}  // namespace
}  // namespace orvake
