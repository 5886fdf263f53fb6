#pragma once

#include <array>
#include <string>

#include "chart/Canvas.h"
#include "version/Version.h"

namespace orvake {

inline constexpr int kHeaderLines = 5;
inline constexpr const char* kChartTitle = "O  R  V  A  K  E";
inline constexpr const char* kChartVersion = kOrvakeVersion;
// Column 19 shows the detector's band in grey.
inline constexpr int kBandMarkerColumn = 19;

// The chart's fixed furniture, drawn once at start-up on a fresh canvas: black
// ground, yellow tick marks on both sides (major every 50 rows from 130 to
// 380, minor every 10 rows from 90 to 390), the kHz labels 0.6 .. 1.1 and
// "kHz" in the default face at 8 pt, the title in green at 11 pt and the
// version in green at 9 pt. Leaves pen yellow, brush black, font yellow
// 9 pt default face.
void DrawScales(Canvas& canvas);

// The five station header lines at (180, 5 + 12k) in the fixed-pitch chart
// font, 9 pt, yellow on black. Leaves the chart font selected for everything
// drawn later.
void DrawHeader(Canvas& canvas, const std::array<std::string, kHeaderLines>& headerLines);

// Column 19: black from row 399 up to the lower edge's row, grey from there
// up to the upper edge's row, black up to row 81; each segment starts on the
// last pixel of the one before. The edges are taken as they stand, in Hz, so
// edges not yet put in order simply land where their numbers put them.
void DrawBandMarkers(Canvas& canvas, int lowerEdgeHz, int upperEdgeHz);

}  // namespace orvake
