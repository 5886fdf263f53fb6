#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "spectrum/BlockSpectrum.h"
#include "chart/Canvas.h"
#include "chart/EchoDetector.h"

namespace orvake {

// The column at which every chart begins.
inline constexpr std::int32_t kFirstColumn = 20;

// Draws the spectrum on the chart: each block's powers held as peaks and
// painted into the current column, one column per pair of blocks, with the
// detector's level bar, the echo count, the minute marks and the chart's
// name and start label.
class ChartPainter {
 public:
  explicit ChartPainter(Canvas& canvas, std::int32_t firstColumn = kFirstColumn);

  // Peaks cleared, back to the first column, a pair begins.
  void Reset();
  // Holds the block's powers as the second's peaks and paints them, with a
  // black cursor two columns ahead. True when the block ends a pair.
  bool PaintBlock(const std::array<double, kPeakBins>& powers);
  // The detector's second at the current column: the count, the grey dots
  // and the level bar (yellow during an echo, aqua otherwise).
  void DrawReading(const DetectorReading& reading, bool quiet);
  // The pair is done: peaks cleared, on to the next column.
  void NextColumn();
  // The minute tick at the current column, rows 90..94, with `label` (hour
  // and minute) at (column - 22, 80), yellow.
  void DrawMinuteMark(const std::string& label);
  // A chart's name at (10, 20) and its start label at (10, 40).
  void DrawChartTitle(const std::string& name, const std::string& startLabel);
  // After a finished chart: back to the first column, the count's area black.
  void BeginNextChart();

  std::int32_t Column() const { return column_; }
  // The peaks held so far in this pair.
  const std::array<double, kPeakBins>& Peaks() const { return peaks_; }
  // 1 between the two blocks of a pair, else 0.
  std::int32_t PairHalf() const { return pairHalf_; }

 private:
  Canvas& canvas_;
  std::int32_t firstColumn_;
  std::array<double, kPeakBins> peaks_{};
  std::int32_t pairHalf_ = 0;
  std::int32_t column_;
};

}  // namespace orvake
