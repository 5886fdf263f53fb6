/*
 * Counts blocks and echoes per hour: each call first moves the tally on to its instant, which
 * files the hours that ended, and WriteTo later turns them into rows.
 */
#include "replay/HourlyLog.h"

namespace orvake::replay {

void HourlyLog::Touch(TimePoint instant) {
  if (!tally_.Begun()) {
    tally_.Begin(instant);
    return;
  }
  for (const HourCount& hour : tally_.Advance(instant)) {
    std::optional<HourQualityRow> quality;
    // Asked as the hour ends; without classes the quality stays unset.
    if (classes_ != nullptr)
      quality = classes_->EndHour(hour.halfSeconds);
    ended_.emplace_back(hour, quality);
  }
}

void HourlyLog::AddBlock(TimePoint instant) {
  Touch(instant);
  tally_.AddBlock();
}

void HourlyLog::AddEcho(TimePoint instant) {
  Touch(instant);
  tally_.AddEcho();
}

void HourlyLog::WriteTo(OutputFile& file) {
  file.Write(kHourlyLogHeader);
  for (const auto& [hour, quality] : ended_)
    file.Write(HourRow(hour, quality));
  // The hour still running has no entry in ended_ and is closed here.
  if (const auto last = tally_.Finish()) {
    std::optional<HourQualityRow> quality;
    if (classes_ != nullptr)
      quality = classes_->EndHour(last->halfSeconds);
    file.Write(HourRow(*last, quality));
  }
}

}  // namespace orvake::replay
