#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "care/ChartRetention.h"
#include "care/ClipRetention.h"
#include "care/ClockWatch.h"
#include "care/DiskSpace.h"
#include "care/NoiseFloor.h"
#include "clock/Clock.h"
#include "clock/ClockQuality.h"
#include "files/StationFolder.h"
#include "web/StatusBoard.h"

namespace orvake {

// How the station looks after itself. Both removals are off unless asked for.
struct CareOptions {
  std::optional<int> keepChartsDays;          // --keep-charts DAYS
  std::optional<std::uint64_t> minFreeBytes;  // --min-free SIZE
  // Where each echo's clip and picture are written (--clips DIR, inside the
  // station folder when relative), and so where they are counted and
  // removed; empty: no clips.
  std::filesystem::path clipsDir;
  // Where the clock's quality is read; tests give their own.
  ClockQualitySource clockSource = ReadKernelClockQuality;
  // Where the disk's room is read; empty: the station folder's file system.
  ChartRetention::SpaceReader space;
  // The wall clock, held against the monotonic clock to see it set; tests
  // give their own.
  std::function<std::chrono::system_clock::time_point()> wallClock = [] {
    return std::chrono::system_clock::now();
  };
};

// The station's care of its disk, clock and noise: charts and clips removed
// by age and for room (the oldest clips before any chart), a warning when
// the disk runs low, at each new low and when it recovers, the clock's
// state, the noise floor and a warning when noise is being counted. Lines go to `report` without the program's name. Runs on the
// block thread.
//
// Charts are removed by age only while the clock can be trusted: not while
// it is said not to be synchronised, not after it was set since start (the
// wall clock against the monotonic one), and not when every chart from
// before this run would go (a clock years ahead, a station back after a long
// pause: the observer decides). Each of these is said once, in one line.
class StationCare {
 public:
  using Report = std::function<void(const std::string&)>;
  using Steady = std::chrono::steady_clock::time_point;

  // The retention pass repeats this often.
  static constexpr std::chrono::hours kRetentionInterval{1};
  // The noise warning is repeated at most this often.
  static constexpr std::chrono::hours kNoiseWarningInterval{1};
  // A chart counts as whole for the noise warning with this many seconds of
  // sound (of its 600): one begun late or cut short by a loss does not.
  static constexpr std::size_t kWholeChartSeconds = 570;
  // The clips are counted afresh this often (the writer adds them unseen).
  static constexpr std::chrono::minutes kClipScanInterval{1};

  StationCare(const StationFolder& folder, CareOptions options, Report report,
              double echoThresholdDb);

  // Once the chart prefix is known: the charts counted, the first retention
  // pass, the disk and the clock looked at.
  void Begin(const std::string& prefix, const ClockFields& localNow, Steady now);
  // Every few seconds: the disk and the clock; every hour the retention pass.
  void Tick(const ClockFields& localNow, Steady now);
  // One second's band level, decibels.
  void OnSecond(double levelDb);
  // A ten-minute chart ended, recorded at gain `gain`; `holder`: a carrier
  // or an aircraft that held the echo band lately (the echo classes). A
  // warning (NoiseWarning) at most every kNoiseWarningInterval.
  void OnChartEnded(int gain, Steady now, const std::optional<BandHolder>& holder = std::nullopt);
  // A chart was written under `savedName`.
  void OnChartSaved(const std::string& savedName);

  // The disk, chart, clock and noise fields of the page's status.
  void Fill(web::StationStatus& status) const;

 private:
  // Why charts are not removed by age now; each is said once when it
  // begins.
  enum class AgeHold { kNone, kUnsynchronised, kJumped, kEveryChart };

  void Retain(const ClockFields& localNow);
  void CheckDisk();
  void CheckClock(Steady now);
  void Hold(AgeHold hold, const std::string& line);

  std::filesystem::path folder_;
  CareOptions options_;
  Report report_;
  double thresholdDb_;
  std::optional<ChartRetention> charts_;
  std::optional<ClipRetention> clips_;  // with --clips
  Steady lastClipScan_{};
  FreeSpaceWatch freeSpace_;
  AgeHold ageHold_ = AgeHold::kNone;
  bool targetMissed_ = false;  // --min-free could not be met, and was said
  std::optional<DiskSpace> space_;
  ClockWatch clock_;
  NoiseFloor noise_;
  Steady lastRetention_{};
  std::optional<Steady> lastNoiseWarning_;
};

}  // namespace orvake
