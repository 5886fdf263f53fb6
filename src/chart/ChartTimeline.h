#pragma once

#include <optional>
#include <tuple>

#include "clock/Clock.h"

namespace orvake {

// Minute marks stay out of the first columns of a chart.
inline constexpr int kMarkMinColumn = 50;

// The chart's minute and ten-minute cycle, judged on the fields of the local
// clock read for each block: when a minute begins, when its mark is due, and
// when the chart in progress ends. A chart ends on the first block of a
// minute 00, 10, .. 50, or, when the sound stopped across such a minute, on
// the first block after it, so that no chart runs past its ten minutes.
class ChartTimeline {
 public:
  enum class Save {
    kNone,        // the chart goes on
    kAtMark,      // a block in the ten-minute minute ends the chart
    kMissedMark,  // blocks resume after a ten-minute mark that no block saw
  };

  // No minute begun, mark and save armed, no block seen.
  void Reset();
  // A new chart begins by Start: the blocks before it do not count as seen.
  void ChartStarted() { lastSlot_.reset(); }

  // A block at `now`: one in second 00 begins a new minute.
  void BlockAt(const ClockFields& now);
  // At the end of a pair of blocks, drawn at `column`: whether the minute
  // mark is due there. The begun minute is used up either way.
  bool TakeMinuteMark(int column);
  // Whether the chart that ends now gets a last mark at `column`.
  bool MarkDueAtEnd(int column) const { return markArmed_ && column > kMarkMinColumn; }
  // The ten-minute step of a block at `now`: whether the chart ends here.
  Save TenMinuteStep(const ClockFields& now);
  // Seconds 02 and 03 arm the next minute mark.
  void ArmMark(const ClockFields& now);

  bool MinuteBegun() const { return minuteBegun_; }
  bool MarkArmed() const { return markArmed_; }
  bool SaveArmed() const { return saveArmed_; }

 private:
  // The local date, hour and ten-minute part of the hour.
  using Slot = std::tuple<int, int, int, int, int>;
  static Slot SlotOf(const ClockFields& t) {
    return {t.year, t.month, t.day, t.hour, t.minute / 10};
  }

  bool minuteBegun_ = false;
  bool markArmed_ = true;
  bool saveArmed_ = true;
  std::optional<Slot> lastSlot_;
};

}  // namespace orvake
