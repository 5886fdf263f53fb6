#pragma once

#include <optional>

#include "chart/BlockRoad.h"
#include "files/SafeFile.h"
#include "replay/ReplayTime.h"

namespace orvake::replay {

// The echo log: one CSV row per echo counted,
//   start,duration_s,peak_db,peak_hz
// start the local time of the second that first reached the threshold,
// duration_s the consecutive seconds at or above it, peak_db the highest band
// level of the echo (one decimal), peak_hz the frequency of the band's
// strongest bin in that highest second. Rows are written as echoes end.
class EchoLog {
 public:
  // Writes the header line into `file`.
  explicit EchoLog(StreamingFile& file);

  // One detector reading (second block of a pair) handled at `instant`.
  void OnReading(const DetectorReading& reading, TimePoint instant);
  // The end of the recording: an echo still running is written with the
  // seconds seen.
  void Finish();

 private:
  struct Echo {
    TimePoint start;
    int seconds = 0;
    double peakLevel = 0.0;
    int peakIndex = -1;
  };
  void WriteRow(const Echo& echo);

  StreamingFile& file_;
  std::optional<Echo> current_;
};

}  // namespace orvake::replay
