/*
 * Tallies one hour's band levels and echo classes, then turns them into a graded row. Take works
 * out the row from what AddSecond and AddEcho gathered and empties the tally, so an hour's echoes
 * must be added before it runs. HourQualityColumns writes such a row as text.
 */
#include "classify/HourQuality.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace orvake {

namespace {

// Indexed by HourGrade's value, so the order must match the enum.
constexpr std::array<std::string_view, 5> kGrades = {"good", "noisy", "saturated", "interfered",
                                                     "partial"};

std::string Decibels(const std::optional<double>& db) {
  if (!db || !std::isfinite(*db)) {
    return "";
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", *db);
  // A value such as -0.04 rounds to "-0.0"; the sign is dropped.
  return std::string(buf) == "-0.0" ? "0.0" : buf;
}

}  // namespace

std::string_view HourGradeName(HourGrade grade) {
  return kGrades[static_cast<std::size_t>(grade)];
}

std::optional<HourGrade> HourGradeFromName(std::string_view name) {
  for (std::size_t i = 0; i < kGrades.size(); ++i) {
    if (kGrades[i] == name) {
      return static_cast<HourGrade>(i);
    }
  }
  return std::nullopt;
}

std::string HourQualityColumns(const HourQualityRow& row) {
  return std::to_string(row.meteors) + "," + Decibels(row.noiseFloorDb) + "," +
         Decibels(row.marginDb) + "," + std::to_string(row.interferenceS) + "," +
         std::string(HourGradeName(row.quality));
}

void HourQuality::AddEcho(EchoClass kind, std::int64_t seconds) {
  if (IsMeteor(kind)) {
    ++meteors_;
  }
  if (kind == EchoClass::kCarrier || kind == EchoClass::kAircraft) {
    interferenceS_ += seconds;
  }
}

HourQualityRow HourQuality::Take(std::int64_t halfSeconds) {
  HourQualityRow row;
  row.meteors = meteors_;
  row.interferenceS = interferenceS_;
  if (!levels_.empty()) {
    const auto mid = levels_.begin() + static_cast<std::ptrdiff_t>(levels_.size() / 2);
    // Puts the upper middle at mid with nothing greater before it, so for an even count the lower
    // middle is the front's maximum: 4, 1, 3, 2 gives (3 + 2) / 2 = 2.5.
    std::nth_element(levels_.begin(), mid, levels_.end());
    double floor = *mid;
    if (levels_.size() % 2 == 0) {
      floor = (floor + *std::max_element(levels_.begin(), mid)) / 2.0;
    }
    row.noiseFloorDb = floor;
    row.marginDb = thresholdDb_ - floor;
  }
  // An hour has 7200 half seconds, so fewer than 6480 is partial.
  if (static_cast<double>(halfSeconds) < kFullShare * 7200.0) {
    row.quality = HourGrade::kPartial;
  } else if (row.marginDb && *row.marginDb <= 0.0) {
    row.quality = HourGrade::kSaturated;
  } else if (row.marginDb && *row.marginDb < kNoisyMarginDb) {
    row.quality = HourGrade::kNoisy;
  } else if (row.interferenceS >= kInterferedS) {
    row.quality = HourGrade::kInterfered;
  }
  levels_.clear();
  meteors_ = 0;
  interferenceS_ = 0;
  return row;
}

}  // namespace orvake
