#include "replay/HourlyLog.h"

namespace orvake::replay {

void HourlyLog::Touch(TimePoint instant) {
  if (!tally_.Begun()) {
    tally_.Begin(instant);
    return;
  }
  for (const HourCount& hour : tally_.Advance(instant))
    ended_.push_back(hour);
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
  for (const HourCount& hour : ended_)
    file.Write(HourRow(hour));
  if (const auto last = tally_.Finish())
    file.Write(HourRow(*last));
}

}  // namespace orvake::replay
