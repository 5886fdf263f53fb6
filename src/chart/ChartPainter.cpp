/*
 * Builds the spectrogram column by column. PaintBlock() raises the held peaks and repaints the
 * current column from them, so the second block of a pair overpaints the first with values at
 * least as high. NextColumn() then has to follow before the next pair, or the old peaks would
 * carry over. Text takes whatever font and brush the canvas holds at the time.
 */
#include "chart/ChartPainter.h"

#include <limits>

#include "chart/ColourScale.h"
#include "chart/Scales.h"

namespace orvake {

namespace {

constexpr int kCursorOffset = 2;
constexpr int kBottomRow = 399;

}  // namespace

ChartPainter::ChartPainter(Canvas& canvas, std::int32_t firstColumn)
    : canvas_(canvas), firstColumn_(firstColumn), column_(firstColumn) {}

void ChartPainter::Reset() {
  peaks_.fill(0.0);
  column_ = firstColumn_;
  pairHalf_ = 0;
}

bool ChartPainter::PaintBlock(const std::array<double, kPeakBins>& powers) {
  for (std::size_t j = 0; j < powers.size(); ++j) {
    if (powers[j] > peaks_[j]) {
      peaks_[j] = powers[j];
    }
  }
  const int x = column_;
  const int cursor = Saturate(static_cast<std::int64_t>(column_) + kCursorOffset);
  for (int k = 0; k < kPeakBins; ++k) {
    // Low bins are at the bottom: bin 1 lands on row 399, while bin 0 maps to row 400, outside the
    // surface, and is not drawn.
    const int y = 400 - k;
    canvas_.SetPixel(x, y,
                     LevelColours[static_cast<std::size_t>(
                         LevelToColourIndex(peaks_[static_cast<std::size_t>(k)]))]);
    canvas_.SetPixel(cursor, y, kBlack);
  }
  pairHalf_ = (pairHalf_ + 1) & 1;
  return pairHalf_ == 0;
}

void ChartPainter::DrawReading(const DetectorReading& reading, bool quiet) {
  canvas_.TextOut(125, 25, "meteor");
  canvas_.TextOut(140, 40, std::to_string(reading.meteorCount));

  canvas_.SetPixel(column_, 390, kGrey);
  canvas_.SetPixel(column_, 380, kGrey);
  canvas_.SetPixel(column_, 370, kGrey);

  canvas_.SetPenColor(quiet ? kAqua : kYellow);
  canvas_.MoveTo(column_, kBottomRow);
  // LineTo() leaves out its end pixel, so d = 3 colours rows 399, 398 and 397, and d = 0 draws
  // nothing.
  canvas_.LineTo(column_, Saturate(static_cast<std::int64_t>(kBottomRow) - reading.d));
}

void ChartPainter::NextColumn() {
  peaks_.fill(0.0);
  // The column stays at the largest value, as incrementing it further would overflow.
  if (column_ < std::numeric_limits<std::int32_t>::max()) {
    ++column_;
  }
}

void ChartPainter::DrawMinuteMark(const std::string& label) {
  canvas_.SetPenColor(kYellow);
  canvas_.MoveTo(column_, 90);
  canvas_.LineTo(column_, 95);
  canvas_.TextOut(Saturate(static_cast<std::int64_t>(column_) - 22), 80, label);
}

void ChartPainter::DrawChartTitle(const std::string& name, const std::string& startLabel) {
  canvas_.TextOut(10, 20, name);
  canvas_.TextOut(10, 40, startLabel);
}

void ChartPainter::BeginNextChart() {
  column_ = firstColumn_;
  // Pen and brush stay black afterwards, so later text cells are filled black too.
  canvas_.SetPenColor(kBlack);
  canvas_.SetBrushColor(kBlack);
  canvas_.Rectangle(140, 40, 179, 50);
}

}  // namespace orvake
