#include "replay/HourlyLog.h"

#include <string>

namespace orvake::replay {

void HourlyLog::Touch(TimePoint instant) {
  RowFor(instant);
}

void HourlyLog::AddBlock(TimePoint instant) {
  ++RowFor(instant).halfSeconds;
}

void HourlyLog::AddEcho(TimePoint instant) {
  ++RowFor(instant).echoes;
}

HourlyLog::Row& HourlyLog::RowFor(TimePoint instant) {
  return rows_[LocalHourStart(instant)];
}

void HourlyLog::WriteTo(StreamingFile& file) const {
  file.Write("hour_start_local,hour_start_utc,echoes,seconds_recorded\n");
  for (const auto& [start, row] : rows_) {
    file.Write(FormatDateTime(LocalFields(start)) + "," + FormatDateTime(UtcFields(start)) + "," +
               std::to_string(row.echoes) + "," + FormatHalfSeconds(row.halfSeconds) + "\n");
  }
}

}  // namespace orvake::replay
