/*
 * Draws the chart's fixed parts through pen, brush and font state that the canvas keeps between
 * calls. DrawScales has to come first, because it blacks out the whole canvas and leaves the font
 * size and colour that DrawHeader uses without setting them. DrawBandMarkers sets its own pen
 * colours and ends with a black pen.
 */
#include "chart/Scales.h"

#include <cstdint>

#include "spectrum/EchoLevel.h"

namespace orvake {

namespace {

constexpr int kLabelFontPoints = 8;
constexpr int kTitleFontPoints = 11;
constexpr int kChartFontPoints = 9;
constexpr const char* kChartFontName = "serif";

// "0.6" .. "1.1": tenths of a kilohertz with one decimal, written without the
// locale so the chart reads the same everywhere.
std::string KilohertzLabel(int tenths) {
  // 11 gives "1.1"; a negative value would carry its sign into the decimal part too.
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

void DrawScales(Canvas& canvas) {
  canvas.SetFontSize(kLabelFontPoints);
  canvas.SetFontFixedPitch(false);

  canvas.SetPenColor(kBlack);
  canvas.SetBrushColor(kBlack);
  canvas.Rectangle(0, 0, Canvas::kWidth, Canvas::kHeight);
  canvas.SetPenColor(kYellow);

  for (int i = 6; i >= 1; --i) {
    const int y = 50 * i + 80;
    canvas.MoveTo(14, y);
    canvas.LineTo(18, y);
    canvas.MoveTo(624, y);
    canvas.LineTo(628, y);
    canvas.SetFontColor(kYellow);
    // Frequency rises upwards: i = 6 puts 0.6 at row 380, i = 1 puts 1.1 at row 130.
    canvas.TextOut(0, y - 6, KilohertzLabel(6 + (6 - i)));
  }
  // Every fifth minor tick falls on a major one (i = 5 is row 130) and lies within its length.
  for (int i = 1; i <= 31; ++i) {
    const int y = 10 * i + 80;
    canvas.MoveTo(16, y);
    canvas.LineTo(18, y);
    canvas.MoveTo(624, y);
    canvas.LineTo(626, y);
  }
  canvas.TextOut(0, 75, "kHz");

  canvas.SetFontColor(kGreen);
  canvas.SetFontSize(kTitleFontPoints);
  canvas.TextOut(10, 0, kChartTitle);
  canvas.SetFontSize(kChartFontPoints);
  canvas.TextOut(125, 3, kChartVersion);
  canvas.SetFontColor(kYellow);
}

void DrawHeader(Canvas& canvas, const std::array<std::string, kHeaderLines>& headerLines) {
  canvas.SetFontName(kChartFontName);
  canvas.SetFontFixedPitch(true);
  for (int k = 0; k < kHeaderLines; ++k) {
    canvas.TextOut(180, 5 + 12 * k, headerLines[static_cast<std::size_t>(k)]);
  }
}

void DrawBandMarkers(Canvas& canvas, int lowerEdgeHz, int upperEdgeHz) {
  const std::int64_t q5 = BandIndex(lowerEdgeHz);
  const std::int64_t q4 = BandIndex(upperEdgeHz);
  const int x = kBandMarkerColumn;
  canvas.SetPenColor(kBlack);
  canvas.MoveTo(x, 400);
  // Larger indexes lie higher: with q5 = 100 and q4 = 200, grey runs from row 300 towards 199.
  canvas.LineTo(x, Saturate(399 - q5));
  canvas.SetPenColor(kGrey);
  canvas.MoveTo(x, Saturate(400 - q5));
  canvas.LineTo(x, Saturate(399 - q4));
  canvas.SetPenColor(kBlack);
  canvas.MoveTo(x, Saturate(400 - q4));
  canvas.LineTo(x, 80);
}

}  // namespace orvake
