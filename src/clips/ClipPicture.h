#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "clips/SampleBuffer.h"

namespace orvake::clips {

// The picture of a clip: a spectrogram from kPictureLowHz to kPictureHighHz,
// one row per kPictureBinHz, one column per kPictureHopSamples (15.6 ms),
// each column the transform of kPictureWindowSamples around it (Hann
// window). Colours are the chart's thirteen steps of the chart's power at
// the gain box's value: a steady tone reads the same power as on the chart.
inline constexpr int kPictureWindowSamples = 2048;
inline constexpr int kPictureBinHz = kClipRateHz / kPictureWindowSamples;  // 4 Hz
inline constexpr int kPictureHopSamples = 128;
inline constexpr int kPictureLowHz = 560;
inline constexpr int kPictureHighHz = 1200;
inline constexpr int kPictureRows = (kPictureHighHz - kPictureLowHz) / kPictureBinHz + 1;
// Margins around the spectrogram for the marks: frequencies every 100 Hz on
// the left, the UTC seconds below, the first sample's instant above.
inline constexpr int kPictureLeft = 30;
inline constexpr int kPictureRight = 6;
inline constexpr int kPictureTop = 13;
inline constexpr int kPictureBottom = 13;

// The spectrogram's colour index (0..12) of every pixel, column by column:
// Columns() * kPictureRows values, row 0 the highest frequency.
struct Spectrogram {
  int columns = 0;
  std::vector<std::uint8_t> steps;
  int At(int column, int row) const {
    return steps[static_cast<std::size_t>(column) * kPictureRows + static_cast<std::size_t>(row)];
  }
};
Spectrogram ClipSpectrogram(std::span<const std::uint8_t> samples, int gain);

// The PNG file of the clip's picture (8-bit palette). Needs a QGuiApplication
// (the marks are drawn with QPainter).
std::vector<std::uint8_t> EncodeClipPicture(std::span<const std::uint8_t> samples,
                                            Instant firstSample, int gain);

}  // namespace orvake::clips
