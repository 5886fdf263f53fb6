#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <string>

#include "report/MonthGrid.h"

namespace orvake::report {

// Where everything sits on the colorgramme, in pixels: the grid of
// days × 24 hours with square cells, day labels left of it, the title and
// hour labels above it, the colour legend right of it.
struct ColorgrammeLayout {
  static constexpr int kCell = 24;
  static constexpr int kLeft = 48;    // day labels
  static constexpr int kTop = 64;     // title and hour labels
  static constexpr int kRight = 136;  // legend and its numbers
  static constexpr int kBottom = 32;  // hour labels again, below
  static constexpr int kLegendHeight = 10 * kCell;

  int days = 31;

  // (kLeft + 24 × kCell + kRight) × (kTop + days × kCell + kBottom):
  // 760 × 840 for 31 days.
  QSize Size() const;
  // The cell of `day` (1 … days) and UTC `hour` (0 … 23), its last row and
  // column being the white grid line.
  QRect CellRect(int day, int hour) const;
};

inline constexpr QColor kNoDataColour{128, 128, 128};

// The colour of `count` on the scale from dark blue (0) through green and
// yellow to red (`scaleTop` and above).
QColor CountColour(std::int64_t count, std::int64_t scaleTop);

// The month's colorgramme with `observer` in the title. Needs a
// QGuiApplication for its text.
QImage DrawColorgramme(const MonthGrid& grid, const std::string& observer);

}  // namespace orvake::report
