#include "spectrum/EchoLevel.h"

#include <cmath>
#include <limits>

#include "fourier/Ext64.h"
#include "fourier/RoundedMath.h"

namespace orvake {

int BandIndex(int edgeHz) {
  return static_cast<int>((static_cast<std::int64_t>(edgeHz) - kChartBaseHz) / kHzPerBin);
}

void AdjustBandEdges(SettingBox& upper, SettingBox& lower) {
  if (upper.Value() < lower.Value()) {
    upper.SetValue(lower.Value());
  }
  if (upper.Value() > kBandTopHz) {
    upper.SetValue(kBandTopHz);
  }
  if (lower.Value() < kBandBottomHz) {
    lower.SetValue(kBandBottomHz);
  }
  if (lower.Value() > upper.Value()) {
    lower.SetValue(upper.Value());
  }
}

double BandLevel(double bandMaximum) {
  if (bandMaximum == 0.0) {
    return 1.0;
  }
  // A power is never negative nor NaN; should one arrive, it has no level.
  if (!(bandMaximum > 0.0)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  // In the extended format, with both logarithms correctly rounded: the same
  // bits on every processor. ln(10)/ln(10) is exactly 1, so a maximum of 100
  // gives exactly 10.0.
  static const Ext64 kLnTen = RoundedLog(Ext64(10));
  const Ext64 ratio = Ext64(bandMaximum) / Ext64(10);
  const Ext64 level = RoundedLog(ratio) / kLnTen * Ext64(10);
  return static_cast<double>(level);
}

std::int32_t WholeLevel(double bandLevel) {
  if (std::isnan(bandLevel)) {
    return 0;
  }
  const double t = std::trunc(bandLevel);
  if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(t);
}

}  // namespace orvake
