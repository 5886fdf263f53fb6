/*
 * Paints a month of hourly counts as an image, one row per day and one column per hour, with a
 * title, labels and a legend. ColorgrammeLayout gives both the image size and the place of each
 * cell, so labels and cells line up. A count becomes a fraction of the month's scale top, and that
 * fraction a colour blended from kStops. The legend's gradient is built from the same stops, which
 * keeps bar and cells in agreement.
 */
#include "report/Colorgramme.h"

#include <QFont>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <array>
#include <cmath>

namespace orvake::report {

namespace {

// Position on the scale from 0 to 1 and the colour there. Positions must rise strictly, since
// AtFraction takes the first stop not below its value and divides by the distance to the one
// before.
struct Stop {
  double at;
  int r, g, b;
};

// Dark blue, green, yellow, red at equal distances.
constexpr std::array<Stop, 4> kStops{{
    {0.0, 0, 0, 139},
    {1.0 / 3.0, 0, 170, 0},
    {2.0 / 3.0, 255, 220, 0},
    {1.0, 220, 0, 0},
}};

// Blends linearly between the two stops around t. For t = 0.5 these are green and yellow with f =
// 0.5, which gives (128, 195, 0).
QColor AtFraction(double t) {
  t = std::clamp(t, 0.0, 1.0);
  for (std::size_t i = 1; i < kStops.size(); ++i) {
    if (t <= kStops[i].at) {
      const Stop& a = kStops[i - 1];
      const Stop& b = kStops[i];
      const double f = (t - a.at) / (b.at - a.at);
      auto mix = [f](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * f)); };
      return QColor(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b));
    }
  }
  return QColor(kStops.back().r, kStops.back().g, kStops.back().b);
}

// Sized in pixels, not points, because the rectangles the text is drawn into are fixed in pixels
// too.
QFont PixelFont(int pixels, bool bold = false) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// The names are English whatever the locale. The month must be 1 to 12, as it indexes the table.
QString MonthName(std::chrono::month month) {
  static constexpr const char* kNames[] = {"January",   "February", "March",    "April",
                                           "May",       "June",     "July",     "August",
                                           "September", "October",  "November", "December"};
  return QString::fromLatin1(kNames[unsigned(month) - 1]);
}

}  // namespace

// Only the height varies with the month. The legend is drawn inside kRight, so that margin must be
// wide enough for it.
QSize ColorgrammeLayout::Size() const {
  return {kLeft + kHoursPerDay * kCell + kRight, kTop + days * kCell + kBottom};
}

// Days count from 1 and hours from 0: day 1, hour 0 lies at (kLeft, kTop).
QRect ColorgrammeLayout::CellRect(int day, int hour) const {
  return {kLeft + hour * kCell, kTop + (day - 1) * kCell, kCell, kCell};
}

// The floor of 1 avoids dividing zero by zero in a month without echoes. Counts above scaleTop are
// clamped to the last colour.
QColor CountColour(std::int64_t count, std::int64_t scaleTop) {
  const double top = static_cast<double>(std::max<std::int64_t>(scaleTop, 1));
  return AtFraction(static_cast<double>(count) / top);
}

QImage DrawColorgramme(const MonthGrid& grid, const std::string& observer) {
  const ColorgrammeLayout layout{grid.days};
  // A new QImage has uninitialised pixels, so it is filled before anything is drawn.
  QImage image(layout.Size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::TextAntialiasing);
  const int cell = ColorgrammeLayout::kCell;
  const int gridRight = ColorgrammeLayout::kLeft + kHoursPerDay * cell;
  const int gridBottom = ColorgrammeLayout::kTop + grid.days * cell;

  // Title.
  p.setPen(Qt::black);
  p.setFont(PixelFont(18, true));
  const QString title = QString::fromStdString(observer) + QStringLiteral("  \u2013  ") +
                        MonthName(grid.month.month()) + QLatin1Char(' ') +
                        QString::number(int(grid.month.year()));
  p.drawText(QRect(0, 4, layout.Size().width(), 26), Qt::AlignCenter, title);

  // Hour labels above and below, day labels on the left.
  p.setFont(PixelFont(11));
  for (int hour = 0; hour < kHoursPerDay; ++hour) {
    const QString label = QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0'));
    const QRect above(ColorgrammeLayout::kLeft + hour * cell, ColorgrammeLayout::kTop - 20, cell,
                      18);
    p.drawText(above, Qt::AlignCenter, label);
    // Moves the rectangle's top from kTop - 20 to gridBottom + 2.
    p.drawText(above.translated(0, gridBottom - above.top() + 2), Qt::AlignCenter, label);
  }
  p.drawText(QRect(0, ColorgrammeLayout::kTop - 20, ColorgrammeLayout::kLeft - 6, 18),
             Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("UTC"));
  for (int day = 1; day <= grid.days; ++day) {
    const QRect r = layout.CellRect(day, 0);
    p.drawText(QRect(0, r.top(), ColorgrammeLayout::kLeft - 6, cell),
               Qt::AlignRight | Qt::AlignVCenter, QString::number(day));
  }

  // The cells, each less its last row and column so that white lines part them.
  const std::int64_t top = ScaleTop(grid);
  for (int day = 1; day <= grid.days; ++day) {
    for (int hour = 0; hour < kHoursPerDay; ++hour) {
      // An hour counted with 0 echoes gets the lowest colour of the scale; only an hour without a
      // count gets kNoDataColour.
      const auto& count = grid.At(day, hour);
      const QRect r = layout.CellRect(day, hour).adjusted(0, 0, -1, -1);
      p.fillRect(r, count ? CountColour(*count, top) : kNoDataColour);
    }
  }

  // Legend: the scale from 0 (bottom) to its top, with numbers, then the
  // colour of hours without data.
  const int legendX = gridRight + 20;
  const int legendTop = ColorgrammeLayout::kTop;
  const int legendHeight = ColorgrammeLayout::kLegendHeight;
  // Runs from bottom to top, so that position 0 of the stops lies at the lower end.
  QLinearGradient gradient(0, legendTop + legendHeight, 0, legendTop);
  for (const Stop& s : kStops)
    gradient.setColorAt(s.at, QColor(s.r, s.g, s.b));
  p.fillRect(QRect(legendX, legendTop, cell, legendHeight), gradient);
  p.setPen(Qt::black);
  // With a one pixel pen drawRect covers one pixel more each way than the rectangle's size, hence
  // the adjustment.
  p.drawRect(QRect(legendX, legendTop, cell, legendHeight).adjusted(0, 0, -1, -1));
  p.setFont(PixelFont(11));
  constexpr int kTicks = 4;
  // Starts at -1 so that the label 0 is not taken for a repeat.
  std::int64_t lastLabel = -1;
  for (int i = 0; i <= kTicks; ++i) {
    const std::int64_t value =
        static_cast<std::int64_t>(std::llround(static_cast<double>(top) * i / kTicks));
    // Rounding can give neighbouring ticks the same number: a top of 3 yields 0, 1, 2, 2, 3, and
    // the second 2 is left out.
    if (value == lastLabel)
      continue;
    lastLabel = value;
    const int y = legendTop + legendHeight - legendHeight * i / kTicks;
    p.drawLine(legendX + cell, y, legendX + cell + 4, y);
    const QString text =
        (i == kTicks ? QStringLiteral("\u2265 ") : QString()) + QString::number(value);
    p.drawText(QRect(legendX + cell + 8, y - 9, 90, 18), Qt::AlignLeft | Qt::AlignVCenter, text);
  }
  p.drawText(QRect(legendX - 8, legendTop + legendHeight + 8, 120, 18),
             Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("echoes / hour"));
  // One pixel less than a cell, the size at which the grid's cells are painted.
  const QRect noData(legendX, legendTop + legendHeight + 36, cell - 1, cell - 1);
  p.fillRect(noData, kNoDataColour);
  p.drawText(QRect(noData.right() + 8, noData.top(), 90, cell), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("no data"));
  // Ends painting before the image is returned, since p would otherwise still be active on it.
  p.end();
  return image;
}

}  // namespace orvake::report
