#include "chart/ChartTimeline.h"

namespace orvake {

void ChartTimeline::Reset() {
  minuteBegun_ = false;
  markArmed_ = true;
  saveArmed_ = true;
  lastSlot_.reset();
}

void ChartTimeline::BlockAt(const ClockFields& now) {
  if (now.second == 0) {
    minuteBegun_ = true;
  }
}

bool ChartTimeline::TakeMinuteMark(int column) {
  const bool due = minuteBegun_ && markArmed_ && column > kMarkMinColumn;
  if (due) {
    markArmed_ = false;
  }
  minuteBegun_ = false;
  return due;
}

ChartTimeline::Save ChartTimeline::TenMinuteStep(const ClockFields& now) {
  const Slot slot = SlotOf(now);
  const bool markMissed = lastSlot_.has_value() && *lastSlot_ != slot;
  lastSlot_ = slot;
  const bool tenMinute = now.minute % 10 == 0;
  if (tenMinute && saveArmed_) {
    saveArmed_ = false;
    return Save::kAtMark;
  }
  if (markMissed) {
    // The chart ends as it would have at the mark. Past the ten-minute
    // minute, the minute that arms the next save may have gone by unseen
    // too, so the next save is armed at once.
    saveArmed_ = !tenMinute;
    return Save::kMissedMark;
  }
  if (now.minute % 10 == 1) {
    saveArmed_ = true;
  }
  return Save::kNone;
}

void ChartTimeline::ArmMark(const ClockFields& now) {
  if (now.second == 2 || now.second == 3) {
    markArmed_ = true;
  }
}

}  // namespace orvake
