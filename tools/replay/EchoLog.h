#pragma once

#include <deque>

#include "classify/EchoClasses.h"
#include "echo/EchoSink.h"
#include "files/OutputFile.h"
#include "logs/EchoRow.h"
#include "replay/ReplayTime.h"

namespace orvake::replay {

// The echo log as one file: the live station's echo log columns
// (logs/EchoRow.h), one row per echo counted, written once its class is
// decided (the echo still running at the end of the recording with the
// seconds seen).
class EchoLog final : public EchoSink {
 public:
  // Writes the header line into `file`; each row waits for its class from
  // `classes`, a sink that hears every event before this one.
  EchoLog(OutputFile& file, EchoClasses& classes);

  void OnBlock(const BlockEvent& /*block*/) override { Drain(); }
  void OnSecond(const SecondEvent& /*second*/) override { Drain(); }
  void OnEchoEnded(const EchoEndedEvent& ended) override;
  // The end of the recording, after the classes' Finish: the rows still
  // waiting are written.
  void Finish();

 private:
  // Writes the rows whose class is decided.
  void Drain();

  OutputFile& file_;
  EchoClasses& classes_;
  std::deque<Echo> unclassified_;
};

}  // namespace orvake::replay
