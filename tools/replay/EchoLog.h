#pragma once

#include <deque>

#include "classify/EchoClasses.h"
#include "files/OutputFile.h"
#include "logs/EchoTracker.h"
#include "replay/ReplayTime.h"

namespace orvake::replay {

// The echo log as one file: the live station's echo log columns
// (logs/EchoTracker.h), one row per echo counted, written as echoes end.
class EchoLog {
 public:
  // Writes the header line into `file`; each row waits for its class from
  // `classes`, which the caller feeds with the same blocks and readings.
  EchoLog(OutputFile& file, EchoClasses& classes);

  // One detector reading (second block of a pair) handled at `instant`.
  void OnReading(const DetectorReading& reading, TimePoint instant);
  // Writes the rows whose class is decided.
  void Drain();
  // The end of the recording: an echo still running is written with the
  // seconds seen (after the classes' Finish).
  void Finish();

 private:
  OutputFile& file_;
  EchoClasses& classes_;
  EchoTracker tracker_;
  std::deque<Echo> unclassified_;
};

}  // namespace orvake::replay
