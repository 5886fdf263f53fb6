#pragma once

#include <QImage>
#include <chrono>

#include "rmob/HourlyCounts.h"

namespace orvake::report {

// Height of the plot image; its width grows with the number of days.
inline constexpr int kPlotHeight = 600;

// Width of the plot image for `days` days: room for 6 px per hour, at least
// 1000 px, at most 6200 px.
int PlotWidth(int days);

// A bar chart of echoes per UTC hour from the first hour of `from` to the
// last of `to`: hours without data (see HourlyCounts::Echoes) shaded grey,
// the days marked on the time axis, every day's total echoes written above
// it. Needs a QApplication (the chart is a graphics widget); nothing is
// shown on a screen.
QImage DrawCountsPlot(const rmob::HourlyCounts& counts, std::chrono::sys_days from,
                      std::chrono::sys_days to, double minCoverage);

}  // namespace orvake::report
