#pragma once

#include <cstdint>
#include <map>

#include "files/SafeFile.h"
#include "replay/ReplayTime.h"

namespace orvake::replay {

// Echoes and seconds of sound per local clock hour:
//   hour_start_local,hour_start_utc,echoes,seconds_recorded
// one row for every hour from the recording's start to its last block.
class HourlyLog {
 public:
  // The hour in which the recording starts has a row even if no block is
  // handled in it.
  void Touch(TimePoint instant);
  // One block of half a second handled at `instant`.
  void AddBlock(TimePoint instant);
  // One echo counted at `instant`.
  void AddEcho(TimePoint instant);
  void WriteTo(StreamingFile& file) const;

 private:
  struct Row {
    std::int64_t echoes = 0;
    std::int64_t halfSeconds = 0;
  };
  Row& RowFor(TimePoint instant);

  std::map<TimePoint, Row> rows_;
};

}  // namespace orvake::replay
