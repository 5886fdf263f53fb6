/*
 * Draws hourly echo counts as a stacked bar chart into an image, without a window. DrawCountsPlot
 * first collects one optional count per hour, and everything else comes from that list: the height
 * of the value axis, the two bar sets and the daily totals. The finished chart is placed in a
 * temporary graphics scene, which is rendered into the image. Bar index, hour and axis position
 * share one numbering that starts at midnight of the first day.
 */
#include "report/CountsPlot.h"

#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QFont>
#include <QGraphicsScene>
#include <QPainter>
#include <QPen>
#include <QStackedBarSeries>
#include <QValueAxis>
#include <algorithm>
#include <cstdio>

namespace orvake::report {

namespace {

using namespace std::chrono;

// The month names are built in, so the labels do not change with the system's locale.
QString DayLabel(sys_days day) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const year_month_day ymd(day);
  char text[32];
  std::snprintf(text, sizeof text, "%d %s %d", int(unsigned(ymd.day())),
                kMonths[unsigned(ymd.month()) - 1], int(ymd.year()));
  return QString::fromLatin1(text);
}

// A category axis needs a different label for every category; blanks at the
// end keep equal texts apart without showing.
QString Unique(QString label, const QStringList& taken) {
  // Three days without data become "no data", then the same with one blank, then with two.
  while (taken.contains(label))
    label += QLatin1Char(' ');
  return label;
}

}  // namespace

int PlotWidth(int days) {
  // 5 days need 720 px and are raised to 800, giving 1000 in all; 31 days give 4464 + 200 = 4664.
  // From 42 days on the upper limit holds and the hours get narrower than 6 px.
  return 200 + std::clamp(days * rmob::kHoursPerDay * 6, 800, 6000);
}

QImage DrawCountsPlot(const rmob::HourlyCounts& counts, sys_days from, sys_days to,
                      double minCoverage) {
  // Both end days count, so equal dates make one day.
  const int days = static_cast<int>((to - from).count()) + 1;
  const int hours = days * rmob::kHoursPerDay;
  const rmob::HourKey first = rmob::FirstHourOf(from);

  // Echoes as one bar set; hours without data as a grey bar of the chart's
  // full height stacked on an empty one, which shades them.
  std::vector<std::optional<std::int64_t>> values(static_cast<std::size_t>(hours));
  std::int64_t highest = 0;
  for (int i = 0; i < hours; ++i) {
    values[i] = counts.Echoes(first + i, minCoverage);
    if (values[i])
      highest = std::max(highest, *values[i]);
  }
  QValueAxis* yAxis = new QValueAxis;
  // At least 1, so that a stretch with no echoes still gets an axis with some height.
  yAxis->setRange(0, static_cast<double>(std::max<std::int64_t>(highest, 1)));
  yAxis->applyNiceNumbers();
  yAxis->setLabelFormat(QStringLiteral("%d"));
  yAxis->setTitleText(QStringLiteral("Echoes per hour"));
  // Read only after applyNiceNumbers, which may move the maximum; the grey bars need the final
  // value to reach the top.
  const double yTop = yAxis->max();

  auto* echoes = new QBarSet(QStringLiteral("Echoes per UTC hour"));
  auto* noData = new QBarSet(QStringLiteral("No data"));
  echoes->setColor(QColor(30, 90, 200));
  echoes->setBorderColor(QColor(30, 90, 200));
  noData->setColor(QColor(200, 200, 200));
  noData->setBorderColor(QColor(200, 200, 200));
  // Both sets get a value for every hour, which keeps their indexes in step. An hour with data and
  // 0 echoes stays blank, one without data turns grey.
  for (const auto& v : values) {
    echoes->append(v ? static_cast<double>(*v) : 0.0);
    noData->append(v ? 0.0 : yTop);
  }
  auto* series = new QStackedBarSeries;
  series->append(echoes);
  series->append(noData);
  // Full width leaves no gaps, so neighbouring grey hours join into one shaded area.
  series->setBarWidth(1.0);

  // Time axis: a mark at every midnight, the date in the middle of its day;
  // above, the day's total echoes.
  auto* xAxis = new QCategoryAxis;
  auto* totalsAxis = new QCategoryAxis;
  for (auto* axis : {xAxis, totalsAxis}) {
    // A bar is centred on its index, so hour 0 starts at -0.5 and the first day ends at 23.5, the
    // second at 47.5.
    axis->setRange(-0.5, hours - 0.5);
    axis->setStartValue(-0.5);
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionCenter);
  }
  xAxis->setTitleText(QStringLiteral("Time (UTC), one mark per day"));
  totalsAxis->setTitleText(QStringLiteral("Echoes per day (hours with data)"));
  totalsAxis->setGridLineVisible(false);
  xAxis->setGridLinePen(QPen(QColor(110, 110, 110), 1, Qt::DashLine));
  QStringList dayLabels;
  QStringList totalLabels;
  for (int d = 0; d < days; ++d) {
    std::int64_t total = 0;
    // Tells a day whose hours with data sum to 0 from a day with no data at all.
    bool any = false;
    for (int h = 0; h < rmob::kHoursPerDay; ++h) {
      if (const auto& v = values[static_cast<std::size_t>(d * rmob::kHoursPerDay + h)]) {
        total += *v;
        any = true;
      }
    }
    const double end = (d + 1) * rmob::kHoursPerDay - 0.5;
    dayLabels << Unique(DayLabel(from + std::chrono::days(d)), dayLabels);
    xAxis->append(dayLabels.back(), end);
    totalLabels << Unique(any ? QString::number(total) : QStringLiteral("no data"), totalLabels);
    totalsAxis->append(totalLabels.back(), end);
  }

  QChart chart;
  chart.setAnimationOptions(QChart::NoAnimation);
  chart.setTitle(QStringLiteral("Echoes per UTC hour, %1 to %2").arg(DayLabel(from), DayLabel(to)));
  QFont titleFont = chart.titleFont();
  titleFont.setPointSize(14);
  titleFont.setBold(true);
  chart.setTitleFont(titleFont);
  // The chart takes ownership of the series and the axes, and frees them with itself. They have to
  // be added before attachAxis can link them; the totals axis only carries labels and is not
  // attached.
  chart.addSeries(series);
  chart.addAxis(xAxis, Qt::AlignBottom);
  chart.addAxis(totalsAxis, Qt::AlignTop);
  chart.addAxis(yAxis, Qt::AlignLeft);
  series->attachAxis(xAxis);
  series->attachAxis(yAxis);
  chart.legend()->setAlignment(Qt::AlignBottom);
  chart.setBackgroundRoundness(0);

  const QSize size(PlotWidth(days), kPlotHeight);
  QGraphicsScene scene;
  scene.addItem(&chart);
  chart.setGeometry(0, 0, size.width(), size.height());
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    scene.render(&painter, QRectF(0, 0, size.width(), size.height()),
                 QRectF(0, 0, size.width(), size.height()));
  }
  // The scene owns its items and is destroyed before the chart, which lives on the stack; left
  // inside, the chart would be deleted by the scene.
  scene.removeItem(&chart);
  return image;
}

}  // namespace orvake::report
