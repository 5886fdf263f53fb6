#pragma once

#include "echo/EchoSink.h"
#include "files/OutputFile.h"
#include "logs/EchoRow.h"
#include "replay/ReplayTime.h"

namespace orvake::replay {

// The echo log as one file: the live station's echo log columns
// (logs/EchoRow.h), one row per echo counted, written as echoes end (the
// echo still running at the end of the recording with the seconds seen).
class EchoLog final : public EchoSink {
 public:
  // Writes the header line into `file`.
  explicit EchoLog(OutputFile& file);

  void OnEchoEnded(const EchoEndedEvent& ended) override;

 private:
  OutputFile& file_;
};

}  // namespace orvake::replay
