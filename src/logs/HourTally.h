#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "classify/HourQuality.h"
#include "logs/LogTime.h"

namespace orvake {

// Echoes and recorded half seconds of one UTC hour.
struct HourCount {
  TimePoint start;  // the hour's start (UTC hour)
  std::int64_t echoes = 0;
  std::int64_t halfSeconds = 0;
};

// The hourly table's header and one row of it:
//   hour_start_local,hour_start_utc,echoes,seconds_recorded,
//   meteors,noise_floor_db,margin_db,interference_s,quality
// the hour's start in local time and in UTC, the echoes counted in it and the
// seconds of sound received in it (half-second blocks), then the hour's
// quality (HourQualityColumns); an hour without it (left by a killed run)
// has the added columns empty but quality "partial". Logs of earlier
// versions end after seconds_recorded.
inline constexpr const char* kHourlyLogHeader =
    "hour_start_local,hour_start_utc,echoes,seconds_recorded,meteors,noise_floor_db,margin_db,"
    "interference_s,quality\n";
std::string HourRow(const HourCount& hour,
                    const std::optional<HourQualityRow>& quality = std::nullopt);

// Counts per UTC hour, for the live logs and the replay tool alike. The
// tally begins in one hour and moves forward with the clock; every hour it
// leaves is handed back whole, hours without any block included (a station
// whose input was lost shows the shortfall).
class HourTally {
 public:
  bool Begun() const { return current_.has_value(); }
  // The hour being counted, as far as it has gone; nothing before Begin.
  const std::optional<HourCount>& Current() const { return current_; }
  // Starts counting in the hour that holds `instant`.
  void Begin(TimePoint instant);
  // Moves to the hour that holds `instant`; returns the hours that ended, in
  // order. An instant in the current hour or before it changes nothing.
  std::vector<HourCount> Advance(TimePoint instant);
  // One block of half a second, and one echo, in the current hour.
  void AddBlock() { ++current_->halfSeconds; }
  void AddEcho() { ++current_->echoes; }
  // The partial hour at the end of the observation; the tally is empty then.
  std::optional<HourCount> Finish();

 private:
  std::optional<HourCount> current_;
};

}  // namespace orvake
