/*
 * Paints a month of hourly counts into one image of fixed size. DrawColorgramme clears it to white
 * and passes a single painter to DrawStation, DrawHistogram and DrawMonth, then adds the footer;
 * each step sets its own pen and font, because the painter carries them over from the step before.
 * Grid cells and colour bar draw on the same kStops, the cells through CountColour and AtFraction,
 * the bar through a Qt gradient. The histogram is scaled to its own day, the cells to the maximum
 * of the grid.
 */
#include "rmob/Colorgramme.h"

#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "rmob/RmobText.h"

namespace orvake::rmob {

namespace {

// at runs from 0 to 1. AtFraction needs the stops in ascending order, the first at 0 and the last
// at 1, with no two alike, since it divides by their distance.
struct Stop {
  double at;
  int r, g, b;
};

// Blue, cyan, green, yellow, orange, red: the scale every station's
// colorgramme on the bulletin uses.
constexpr std::array<Stop, 6> kStops{{
    {0.0, 0, 64, 249},
    {0.25, 0, 224, 240},
    {0.5, 40, 200, 40},
    {0.7, 250, 240, 0},
    {0.85, 255, 140, 0},
    {1.0, 208, 19, 25},
}};

const QColor kLabelColour{0, 70, 160};
const QColor kBarColour{30, 30, 220};
const QColor kFooterColour{190, 0, 0};
constexpr int kTextPixels = 11;
constexpr int kSmallPixels = 10;
constexpr int kLineHeight = 13;
constexpr int kLabelWidth = 62;

// Finds the segment holding t and mixes its two ends. For t = 0.6 that is 0.5 to 0.7, f is 0.5,
// and the colour comes to 145, 220, 20. After the clamp only a NaN fails every comparison and
// reaches the last line.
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

QFont PixelFont(int pixels) {
  QFont font(QStringLiteral("DejaVu Sans"));
  // Pixels, not points, so the text size suits the fixed boxes whatever the resolution of the
  // device.
  font.setPixelSize(pixels);
  return font;
}

QString Q(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

// `text` in `box`, cut short with an ellipsis when it does not fit.
void DrawFitted(QPainter& p, const QRect& box, int flags, const QString& text) {
  p.drawText(box, flags, QFontMetrics(p.font()).elidedText(text, Qt::ElideRight, box.width()));
}

QString MonthName(std::chrono::month month) {
  static constexpr const char* kNames[] = {"January",   "February", "March",    "April",
                                           "May",       "June",     "July",     "August",
                                           "September", "October",  "November", "December"};
  // The month must be valid, 1 to 12, or the index leaves the table. The names are English
  // whatever the locale.
  return QString::fromLatin1(kNames[unsigned(month) - 1]);
}

QString Degrees(double value, char positive, char negative) {
  // The letter carries the sign: -33.5 with N and S gives 33.5000° S, and zero takes the positive
  // letter.
  return QString::asprintf("%.4f\u00B0 %c", std::fabs(value), value < 0 ? negative : positive);
}

// The station's details, two columns of label and value.
void DrawStation(QPainter& p, const Observer& o) {
  struct Row {
    const char* label;
    QString value;
  };
  const std::array<Row, 7> left{{
      {"Observer", Q(o.observer)},
      {"Country", Q(o.country)},
      {"City", Q(o.city)},
      {"Antenna", Q(o.antenna)},
      {"Pre-amp", Q(o.preamplifier)},
      {"Receiver", Q(o.receiver)},
      {"Method", Q(o.method)},
  }};
  const std::array<Row, 3> right{{
      {"Latitude", Degrees(o.latitude, 'N', 'S')},
      {"Longitude", Degrees(o.longitude, 'E', 'W')},
      {"Frequency", Q(o.frequencies)},
  }};
  p.setFont(PixelFont(kTextPixels));
  auto draw = [&](int x, int width, int line, const Row& row) {
    // Seven lines of 13 pixels end at 93, just above the histogram's date, which starts at 96; an
    // eighth would run into it.
    const int y = 2 + line * kLineHeight;
    p.setPen(kLabelColour);
    p.drawText(QRect(x, y, kLabelWidth, kLineHeight), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromLatin1(row.label));
    p.setPen(Qt::black);
    DrawFitted(p, QRect(x + kLabelWidth, y, width - kLabelWidth, kLineHeight),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral(": ") + row.value);
  };
  constexpr int kLeftColumn = 180;
  for (std::size_t i = 0; i < left.size(); ++i)
    draw(2, kLeftColumn - 4, static_cast<int>(i), left[i]);
  for (std::size_t i = 0; i < right.size(); ++i)
    draw(kLeftColumn, ColorgrammeLayout::kLeftPanelWidth - kLeftColumn, static_cast<int>(i),
         right[i]);
}

// The hourly bars of the latest day of the month that has data.
void DrawHistogram(QPainter& p, const MonthGrid& grid) {
  // Searches back from the end of the month; 0 stays for a month without data. The test is whether
  // a count exists, so a day of recorded zeros is found too.
  int latest = 0;
  for (int day = grid.days; day >= 1 && latest == 0; --day) {
    for (int hour = 0; hour < kHoursPerDay; ++hour) {
      if (grid.At(day, hour))
        latest = day;
    }
  }
  constexpr int kPlotLeft = 150;
  constexpr int kPlotTop = 112;
  constexpr int kPlotBottom = 204;
  constexpr int kBarPitch = 8;
  constexpr int kPlotRight = kPlotLeft + kHoursPerDay * kBarPitch;

  p.setFont(PixelFont(kTextPixels));
  p.setPen(kLabelColour);
  p.drawText(QRect(2, kPlotTop + 30, kPlotLeft - 30, 2 * kLineHeight), Qt::AlignLeft | Qt::AlignTop,
             QStringLiteral("Hourly count\nhistogram"));

  std::int64_t dayMax = 0;
  if (latest != 0) {
    for (int hour = 0; hour < kHoursPerDay; ++hour)
      dayMax = std::max(dayMax, grid.At(latest, hour).value_or(0));
    p.setPen(QColor(0, 120, 0));
    const QString date = QString::asprintf("%s %d %d", qPrintable(MonthName(grid.month.month())),
                                           latest, int(grid.month.year()));
    p.drawText(QRect(kPlotLeft, kPlotTop - 16, kPlotRight - kPlotLeft, kLineHeight),
               Qt::AlignCenter, date);
  }
  // At least 1, so that a day of zeros does not divide by zero; the axis label still shows dayMax
  // itself.
  const std::int64_t top = std::max<std::int64_t>(dayMax, 1);
  const int height = kPlotBottom - kPlotTop;
  if (latest != 0) {
    for (int hour = 0; hour < kHoursPerDay; ++hour) {
      const auto& count = grid.At(latest, hour);
      if (!count || *count <= 0)
        continue;
      // The day's maximum fills all 92 pixels. A count of 25 against 50 gives 46; 1 against 200
      // rounds to 0 and draws nothing.
      const int bar = static_cast<int>(std::lround(double(*count) * height / double(top)));
      p.fillRect(QRect(kPlotLeft + hour * kBarPitch + 1, kPlotBottom - bar, kBarPitch - 2, bar),
                 kBarColour);
    }
  }
  p.setPen(Qt::black);
  p.drawLine(kPlotLeft, kPlotTop, kPlotLeft, kPlotBottom);
  p.drawLine(kPlotLeft, kPlotBottom, kPlotRight, kPlotBottom);
  p.setFont(PixelFont(kSmallPixels));
  p.drawText(QRect(kPlotLeft - 42, kPlotTop - 6, 38, 12), Qt::AlignRight | Qt::AlignVCenter,
             QString::number(dayMax));
  p.drawText(QRect(kPlotLeft - 42, kPlotBottom - 6, 38, 12), Qt::AlignRight | Qt::AlignVCenter,
             QStringLiteral("0"));
  for (int hour = 0; hour <= kHoursPerDay; hour += 4) {
    const int x = kPlotLeft + hour * kBarPitch;
    p.drawLine(x, kPlotBottom, x, kPlotBottom + 2);
    p.drawText(QRect(x - 15, kPlotBottom + 2, 30, 12), Qt::AlignCenter,
               QStringLiteral("%1h").arg(hour));
  }
}

void DrawMonth(QPainter& p, const MonthGrid& grid, std::int64_t max) {
  using L = ColorgrammeLayout;
  // Black shows through the gaps between cells and wherever a count is missing.
  p.fillRect(QRect(L::kGridLeft, L::kGridTop, L::kGridWidth, L::kGridHeight), Qt::black);
  for (int day = 1; day <= kMaxDaysPerMonth; ++day) {
    for (int hour = 0; hour < kHoursPerDay; ++hour) {
      // The grid has columns for the longest month; days past the end of this one are not looked
      // up and stay black. A recorded 0 is painted blue, so it differs from a missing hour.
      const std::optional<std::int64_t> count =
          day <= grid.days ? grid.At(day, hour) : std::optional<std::int64_t>();
      if (count)
        p.fillRect(L::CellRect(day, hour), CountColour(*count, max));
    }
  }

  p.setPen(Qt::black);
  p.setFont(PixelFont(kTextPixels));
  for (const int day : {1, 15, 31}) {
    const QRect cell = L::CellRect(day, 0);
    p.drawText(QRect(cell.center().x() - 10, 0, 20, L::kGridTop), Qt::AlignCenter,
               QString::number(day));
  }
  p.drawText(QRect(L::CellRect(4, 0).left(), 0, 60, L::kGridTop), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Days --->"));
  for (const int hour : {0, 6, 12, 18, 23}) {
    const QRect cell = L::CellRect(1, hour);
    p.drawText(QRect(L::kGridLeft - 30, cell.center().y() - 7, 27, 14),
               Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("%1h").arg(hour, 2, 10, QChar(u'0')));
  }
  // UT goes beside hour 3, midway between the labels 00h and 06h.
  p.drawText(QRect(L::kGridLeft - 30, L::CellRect(1, 3).center().y() - 7, 27, 14),
             Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("UT"));

  // The colour bar, 0 at the top and the maximum at the bottom.
  const QRect bar = L::BarRect();
  QLinearGradient gradient(0, bar.top(), 0, bar.bottom());
  for (const Stop& s : kStops)
    gradient.setColorAt(s.at, QColor(s.r, s.g, s.b));
  p.fillRect(bar, gradient);
  p.setFont(PixelFont(kSmallPixels));
  const int labelLeft = bar.right() + 3;
  const QRect labels(labelLeft, 0, L::kWidth - labelLeft, L::kHeight);
  auto label = [&](int y, std::int64_t value, int flags) {
    DrawFitted(p, QRect(labels.left(), y, labels.width(), 12), Qt::AlignLeft | flags,
               QString::number(value));
  };
  label(bar.top(), 0, Qt::AlignTop);
  label(bar.center().y() - 6, max / 2, Qt::AlignVCenter);
  // bottom() is the last row inside the rectangle, so a box of 12 rows starts 11 above it.
  label(bar.bottom() - 11, max, Qt::AlignBottom);
}

}  // namespace

// day counts from 1, hour from 0. Each cell is one pixel smaller than the pitch and set in by one,
// which leaves the line between cells.
QRect ColorgrammeLayout::CellRect(int day, int hour) {
  return {kGridLeft + (day - 1) * kPitch + 1, kGridTop + hour * kPitch + 1, kPitch - 1, kPitch - 1};
}

QRect ColorgrammeLayout::BarRect() {
  return {kBarLeft, kGridTop, kBarWidth, kGridHeight};
}

QColor CountColour(std::int64_t count, std::int64_t max) {
  // A maximum of 0 is raised to 1, so an all-zero month gives 0 / 1 and the blue end instead of a
  // NaN.
  const double top = static_cast<double>(std::max<std::int64_t>(max, 1));
  return AtFraction(static_cast<double>(count) / top);
}

QImage DrawColorgramme(const MonthGrid& grid, const Observer& station, std::string_view version) {
  QImage image(ColorgrammeLayout::Size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::TextAntialiasing);
  DrawStation(p, station);
  DrawHistogram(p, grid);
  DrawMonth(p, grid, grid.Max());
  p.setPen(kFooterColour);
  p.setFont(PixelFont(kSmallPixels));
  DrawFitted(p,
             QRect(ColorgrammeLayout::kGridLeft, ColorgrammeLayout::kHeight - 12,
                   ColorgrammeLayout::kGridWidth, 12),
             Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("ORVAKE ") +
                 QString::fromUtf8(version.data(), qsizetype(version.size())) +
                 QStringLiteral("  ") + MonthName(grid.month.month()) + QLatin1Char(' ') +
                 QString::number(int(grid.month.year())));
  // Ends the painting before the image is returned; the painter's destructor would run only after
  // the return value is made.
  p.end();
  return image;
}

}  // namespace orvake::rmob
