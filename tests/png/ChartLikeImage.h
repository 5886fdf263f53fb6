#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "png/PngWriter.h"

namespace orvake::testing {

inline constexpr int kChartWidth = 629;
inline constexpr int kChartHeight = 400;

// A colour word $00BBGGRR of the chart as the 0xffRRGGBB word of its bitmap.
constexpr std::uint32_t BitmapWord(std::uint32_t bgr) {
  const std::uint32_t r = bgr & 0xFF;
  const std::uint32_t g = (bgr >> 8) & 0xFF;
  const std::uint32_t b = (bgr >> 16) & 0xFF;
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// The thirteen-step level scale followed by the scale and marker colours
// (grey, white, yellow, aqua); entry 7 (green) is also the title colour.
inline constexpr std::array<std::uint32_t, 17> kChartPalette = {
    BitmapWord(0x000000), BitmapWord(0x400000), BitmapWord(0x800000), BitmapWord(0xFF0000),
    BitmapWord(0xFF8000), BitmapWord(0xFFFF00), BitmapWord(0x80FF00), BitmapWord(0x00FF00),
    BitmapWord(0x00FF80), BitmapWord(0x00FFFF), BitmapWord(0x0080FF), BitmapWord(0x0000FF),
    BitmapWord(0x8000FF), BitmapWord(0x808080), BitmapWord(0xFFFFFF), BitmapWord(0x00FFFF),
    BitmapWord(0xFFFF00)};

// A picture like a ten-minute chart: black ground, white frame and ticks, a
// block of green "text", grey band markers, a mostly dark spectrogram with
// speckle noise (`specklePercent` of its pixels above the darkest level), a
// few bright echo streaks, and a strip with every colour.
inline std::vector<std::uint32_t> MakeChartLikeImage(int specklePercent = 30) {
  const std::uint32_t black = kChartPalette[0];
  const std::uint32_t white = kChartPalette[14];
  const std::uint32_t grey = kChartPalette[13];
  const std::uint32_t green = kChartPalette[7];
  std::vector<std::uint32_t> img(static_cast<std::size_t>(kChartWidth) * kChartHeight, black);
  auto at = [&](int x, int y) -> std::uint32_t& {
    return img[static_cast<std::size_t>(y) * kChartWidth + static_cast<std::size_t>(x)];
  };
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };

  for (int y = 80; y < kChartHeight; ++y) {  // frequency axis and right edge
    at(18, y) = white;
    at(624, y) = white;
  }
  for (int y = 80; y < kChartHeight; y += 25) {  // ticks
    for (int x = 10; x < 18; ++x) {
      at(x, y) = white;
    }
  }
  for (int y = 4; y < 60; ++y) {  // header text: glyph-like dots
    for (int x = 20; x < 400; ++x) {
      if ((y / 12) % 2 == 0 && next() % 3 == 0) {
        at(x, y) = green;
      }
    }
  }
  for (int y = 200; y < 300; ++y) {  // band markers
    at(19, y) = grey;
  }
  for (int x = 20; x < 620; ++x) {  // spectrogram, mostly the darkest levels
    for (int y = 80; y < kChartHeight; ++y) {
      const int r = static_cast<int>(next() % 100) - (100 - specklePercent);
      int level = r < 0                         ? 0
                  : r < specklePercent * 2 / 3  ? 1
                  : r < specklePercent * 9 / 10 ? 2
                                                : 3 + static_cast<int>(next() % 3);
      if (x % 97 == 0 && y > 150 && y < 250) {  // echo streaks
        level = 6 + static_cast<int>(next() % 7);
      }
      at(x, y) = kChartPalette[static_cast<std::size_t>(level)];
    }
  }
  for (std::size_t i = 0; i < kChartPalette.size(); ++i) {  // every colour
    for (int x = 0; x < 8; ++x) {
      at(430 + static_cast<int>(i) * 8 + x, 10) = kChartPalette[i];
    }
  }
  return img;
}

inline PixelView ViewOf(const std::vector<std::uint32_t>& img, int width = kChartWidth,
                        int height = kChartHeight) {
  return PixelView{width, height, img.data(), width};
}

}  // namespace orvake::testing
