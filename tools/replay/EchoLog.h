#pragma once

#include "files/OutputFile.h"
#include "logs/EchoTracker.h"
#include "replay/ReplayTime.h"

namespace orvake::replay {

// The echo log as one file: the live station's echo log columns
// (logs/EchoTracker.h), one row per echo counted, written as echoes end.
class EchoLog {
 public:
  // Writes the header line into `file`.
  explicit EchoLog(OutputFile& file);

  // One detector reading (second block of a pair) handled at `instant`.
  void OnReading(const DetectorReading& reading, TimePoint instant);
  // The end of the recording: an echo still running is written with the
  // seconds seen.
  void Finish();

 private:
  OutputFile& file_;
  EchoTracker tracker_;
};

}  // namespace orvake::replay
