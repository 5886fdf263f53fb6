#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "classify/EchoClass.h"

namespace orvake {

// How far one hour's count can be trusted.
enum class HourGrade { kGood, kNoisy, kSaturated, kInterfered, kPartial };

// "good", "noisy", "saturated", "interfered", "partial".
std::string_view HourGradeName(HourGrade grade);
std::optional<HourGrade> HourGradeFromName(std::string_view name);

// What the hourly log adds to an hour's echoes and seconds.
struct HourQualityRow {
  std::int64_t meteors = 0;            // underdense + overdense echoes begun in it
  std::optional<double> noiseFloorDb;  // median band level of its seconds
  std::optional<double> marginDb;      // threshold - floor
  std::int64_t interferenceS = 0;      // seconds a carrier or aircraft held the band
  HourGrade quality = HourGrade::kGood;
};

// The hourly log's added columns of a row:
//   meteors,noise_floor_db,margin_db,interference_s,quality
// the decibels with one decimal (empty for an hour without a second).
std::string HourQualityColumns(const HourQualityRow& row);

// One hour's tally of the classes and the band level, for its quality.
//
// The grades, the first that holds: partial (less than kFullShare of the
// hour recorded), saturated (the floor at or above the threshold: the level
// stays above it and nothing can be counted), noisy (margin below
// kNoisyMarginDb: noise is counted), interfered (a carrier or an aircraft
// held the band kInterferedS seconds or more), good.
class HourQuality {
 public:
  static constexpr double kNoisyMarginDb = 3.0;
  static constexpr std::int64_t kInterferedS = 300;
  static constexpr double kFullShare = 0.9;

  explicit HourQuality(double thresholdDb) : thresholdDb_(thresholdDb) { levels_.reserve(3600); }

  // One detector second's band level.
  void AddSecond(double bandLevel) { levels_.push_back(bandLevel); }
  // One echo begun in the hour, its class and its length in seconds.
  void AddEcho(EchoClass kind, std::int64_t seconds);
  // The hour's row for `halfSeconds` of sound in it; the tally starts afresh.
  HourQualityRow Take(std::int64_t halfSeconds);

 private:
  double thresholdDb_;
  std::vector<double> levels_;
  std::int64_t meteors_ = 0;
  std::int64_t interferenceS_ = 0;
};

}  // namespace orvake
