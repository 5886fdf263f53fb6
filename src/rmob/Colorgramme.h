#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <string_view>

#include "rmob/MonthGrid.h"
#include "rmob/Observer.h"

namespace orvake::rmob {

// Where everything sits on the 700 × 220 colorgramme, in pixels. The left
// panel holds the station's details and the latest day's hourly histogram;
// the right panel the month: 31 day columns (days across) by 24 UTC hour rows
// (00h at the top), each cell 8 px apart on black grid lines, with the colour
// bar at its right and a footer line under it.
struct ColorgrammeLayout {
  static constexpr int kWidth = 700;
  static constexpr int kHeight = 220;
  static constexpr int kPitch = 8;  // from one cell to the next, grid line included
  static constexpr int kGridLeft = 408;
  static constexpr int kGridTop = 14;
  static constexpr int kGridWidth = kMaxDaysPerMonth * kPitch + 1;
  static constexpr int kGridHeight = kHoursPerDay * kPitch + 1;
  static constexpr int kBarLeft = kGridLeft + kGridWidth + 5;
  static constexpr int kBarWidth = 8;
  static constexpr int kLeftPanelWidth = 360;

  static QSize Size() { return {kWidth, kHeight}; }
  // The coloured inside of the cell of `day` (1 … 31) and UTC `hour`
  // (0 … 23), between the grid lines.
  static QRect CellRect(int day, int hour);
  // The colour bar: 0 at its top, the month's maximum at its bottom.
  static QRect BarRect();
};

inline constexpr QColor kNoDataColour{0, 0, 0};

// The colour of `count` on the scale from blue (0) through cyan, green,
// yellow and orange to red (`max` and above).
QColor CountColour(std::int64_t count, std::int64_t max);

// The month's colorgramme for `station`, the footer naming ORVAKE `version`.
// Hours without data and days past the month's end are black; the scale
// runs from 0 to the month's largest count. Texts too long for their place
// are cut short with an ellipsis. Draws into memory only: it needs a
// QGuiApplication (the offscreen platform will do) but no display, and may
// run on any thread.
QImage DrawColorgramme(const MonthGrid& grid, const Observer& station, std::string_view version);

}  // namespace orvake::rmob
