/*
 * Turns a clip's 8-bit samples into a PNG: a spectrogram with frequency marks, UTC second marks
 * and the first sample's instant around it. ClipSpectrogram does the arithmetic and yields one
 * colour index per pixel; EncodeClipPicture calls it, paints the indices into an RGB image, draws
 * the marks over the margins, then reduces the image to a palette and encodes it in memory. Both
 * work only on their arguments and local buffers. The header's constants fix the geometry for
 * both, so column c and row r here are pixel kPictureLeft + c, kPictureTop + r there.
 */
#include "clips/ClipPicture.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <cmath>
#include <complex>
#include <numbers>

#include "chart/ColourScale.h"
#include "clips/ClipWriter.h"
#include "clips/RealFft.h"
#include "error/Error.h"
#include "spectrum/ColourSteps.h"

namespace orvake::clips {

namespace {

constexpr int kFirstBin = kPictureLowHz / kPictureBinHz;
constexpr int kLastBin = kPictureHighHz / kPictureBinHz;
// |X|^2 of a Hann-windowed tone of amplitude a over 2048 samples is
// (a * 512)^2; the chart reads a^2 * 2048 for it.
constexpr double kToChartPower = 1.0 / 128.0;
// Both mark colours are also appended to the palette in EncodeClipPicture; another colour drawn
// without a palette entry would come out as one of the existing ones.
constexpr QRgb kMarkColour = 0xffc0c0c0;
constexpr QRgb kTextColour = 0xffffffff;

// 0x00102030 gives red 0x30, green 0x20, blue 0x10; qRgb sets the alpha to opaque.
QRgb ToRgb(ColorWord w) {
  // Colour words are $00BBGGRR.
  return qRgb(static_cast<int>(w & 0xff), static_cast<int>((w >> 8) & 0xff),
              static_cast<int>((w >> 16) & 0xff));
}

}  // namespace

Spectrogram ClipSpectrogram(std::span<const std::uint8_t> samples, int gain) {
  Spectrogram out;
  const auto n = static_cast<std::int64_t>(samples.size());
  // Rounds up, so a partial last hop still gets a column: 300 samples make 3 columns, no samples
  // make none.
  out.columns = static_cast<int>((n + kPictureHopSamples - 1) / kPictureHopSamples);
  out.steps.assign(static_cast<std::size_t>(out.columns) * kPictureRows, 0);
  RealFft fft(kPictureWindowSamples);
  std::vector<double> window(kPictureWindowSamples);
  for (int i = 0; i < kPictureWindowSamples; ++i) {
    // Dividing by the full window length makes the weights sum to 1024, half the window;
    // kToChartPower relies on that sum.
    window[static_cast<std::size_t>(i)] =
        0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kPictureWindowSamples);
  }
  std::vector<double> frames[2] = {std::vector<double>(kPictureWindowSamples),
                                   std::vector<double>(kPictureWindowSamples)};
  std::vector<std::complex<double>> spectra[2];
  const double scale = static_cast<double>(gain) / 128.0;
  // Two columns a transform: one the real part, the other the imaginary.
  for (int c = 0; c < out.columns; c += 2) {
    for (int half = 0; half < 2; ++half) {
      const std::int64_t centre =
          static_cast<std::int64_t>(c + half) * kPictureHopSamples + kPictureHopSamples / 2;
      // The first column is centred on sample 64, so its window starts at sample -960.
      const std::int64_t first = centre - kPictureWindowSamples / 2;
      for (int i = 0; i < kPictureWindowSamples; ++i) {
        const std::int64_t k = first + i;
        // 128 is the zero level of the unsigned samples. Positions before or after the clip count
        // as silence, which lets the edge columns use a full window.
        const double s =
            k >= 0 && k < n ? (samples[static_cast<std::size_t>(k)] - 128.0) * scale : 0.0;
        frames[half][static_cast<std::size_t>(i)] = s * window[static_cast<std::size_t>(i)];
      }
    }
    fft.TransformPair(frames[0], frames[1], spectra[0], spectra[1]);
    // With an odd number of columns the second half of the last pair is transformed but has no
    // place in steps, so it is skipped.
    for (int half = 0; half < 2 && c + half < out.columns; ++half) {
      for (int bin = kFirstBin; bin <= kLastBin; ++bin) {
        const double power =
            std::norm(spectra[half][static_cast<std::size_t>(bin)]) * kToChartPower;
        // Bins rise with frequency while rows run downwards: bin 300 (1200 Hz) lands in row 0, bin
        // 140 (560 Hz) in row 160.
        out.steps[static_cast<std::size_t>(c + half) * kPictureRows +
                  static_cast<std::size_t>(kLastBin - bin)] =
            static_cast<std::uint8_t>(LevelToColourIndex(power));
      }
    }
  }
  return out;
}

std::vector<std::uint8_t> EncodeClipPicture(std::span<const std::uint8_t> samples,
                                            Instant firstSample, int gain) {
  const Spectrogram sg = ClipSpectrogram(samples, gain);
  // An empty clip still gets one background column, which makes the picture 37 pixels wide.
  const int width = kPictureLeft + std::max(sg.columns, 1) + kPictureRight;
  const int height = kPictureTop + kPictureRows + kPictureBottom;
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(ToRgb(LevelColours[0]));
  for (int c = 0; c < sg.columns; ++c) {
    for (int r = 0; r < kPictureRows; ++r) {
      image.setPixel(kPictureLeft + c, kPictureTop + r,
                     ToRgb(LevelColours[static_cast<std::size_t>(sg.At(c, r))]));
    }
  }
  QPainter painter(&image);
  QFont font(QStringLiteral("Liberation Sans Narrow"));
  font.setPixelSize(10);
  // Smoothed glyph edges would bring in blended colours that the palette below does not hold.
  font.setStyleStrategy(QFont::NoAntialias);
  painter.setFont(font);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::TextAntialiasing, false);
  // Frequencies every 100 Hz.
  for (int hz = 600; hz <= kPictureHighHz; hz += 100) {
    // The same mapping as the spectrogram's rows: 600 Hz is 150 rows below 1200 Hz, at y 163.
    const int y = kPictureTop + (kPictureHighHz - hz) / kPictureBinHz;
    painter.setPen(QColor::fromRgb(kMarkColour));
    painter.drawLine(kPictureLeft - 4, y, kPictureLeft - 1, y);
    painter.setPen(QColor::fromRgb(kTextColour));
    painter.drawText(QRect(0, y - 6, kPictureLeft - 5, 12), Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(hz));
  }
  // Each whole UTC second, labelled with its time of day.
  using namespace std::chrono;
  const double hopNs = 1e9 * kPictureHopSamples / kClipRateHz;
  const auto firstSecond = ceil<seconds>(firstSample);
  const Instant last = SampleInstant(firstSample, static_cast<std::int64_t>(samples.size()));
  for (auto s = firstSecond; s < last; s += seconds(1)) {
    const double ns = static_cast<double>(duration_cast<nanoseconds>(s - firstSample).count());
    // A second that falls 0.5 s after the first sample is 32 hops in, at x 62.
    const int x = kPictureLeft + static_cast<int>(std::floor(ns / hopNs));
    const int y = kPictureTop + kPictureRows;
    painter.setPen(QColor::fromRgb(kMarkColour));
    painter.drawLine(x, y, x, y + 3);
    const std::string text = UtcMillis(Instant(s)).substr(11, 8);
    painter.setPen(QColor::fromRgb(kTextColour));
    painter.drawText(QRect(x - 30, y + 2, 60, 11), Qt::AlignHCenter | Qt::AlignTop,
                     QString::fromStdString(text));
  }
  painter.setPen(QColor::fromRgb(kTextColour));
  painter.drawText(QRect(kPictureLeft, 0, width - kPictureLeft, kPictureTop),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString("first sample " + UtcMicros(firstSample)));
  // Drawing has to be finished before the image is converted.
  painter.end();

  QList<QRgb> palette;
  for (ColorWord w : LevelColours) {
    palette.push_back(ToRgb(w));
  }
  palette.push_back(kMarkColour);
  palette.push_back(kTextColour);
  // The image holds only palette colours by now, so the conversion needs no dithering to
  // approximate any.
  const QImage indexed = image.convertToFormat(QImage::Format_Indexed8, palette,
                                               Qt::ThresholdDither | Qt::AvoidDither);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  // A middle compression: pictures some 10 % larger than at the strongest,
  // written in a third of the time (bench/clips).
  writer.setQuality(40);
  if (!writer.write(indexed)) {
    throw Error("the clip's picture cannot be encoded: " + writer.errorString().toStdString());
  }
  return {bytes.begin(), bytes.end()};
}

}  // namespace orvake::clips
