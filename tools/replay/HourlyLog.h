#pragma once

#include <vector>

#include "classify/EchoClasses.h"
#include "echo/EchoSink.h"
#include "files/OutputFile.h"
#include "logs/HourTally.h"
#include "replay/ReplayTime.h"

namespace orvake::replay {

// Echoes and seconds of sound per UTC hour, in the live station's hourly
// columns (logs/HourTally.h): one row for every hour from the recording's
// start to its last block. As a sink, a block's sound counts in the hour it
// began in (a recording that ends on the hour gives no row for its last half
// second) and an echo in the hour of the second that counted it.
class HourlyLog final : public EchoSink {
 public:
  // Each hour's quality comes from `classes` when the hour ends (none: the
  // added columns are left as for an hour without quality).
  void SetClasses(EchoClasses* classes) { classes_ = classes; }
  // The hour in which the recording starts has a row even if no block is
  // handled in it.
  void Touch(TimePoint instant);
  // One block of half a second handled at `instant`.
  void AddBlock(TimePoint instant);
  // One echo counted at `instant`.
  void AddEcho(TimePoint instant);
  void OnBlock(const BlockEvent& block) override { AddBlock(block.firstSample); }
  void OnSecond(const SecondEvent& second) override {
    if (second.reading.counted)
      AddEcho(second.instant);
  }
  // Writes the header and every row; the tally ends with it.
  void WriteTo(OutputFile& file);

 private:
  EchoClasses* classes_ = nullptr;
  HourTally tally_;
  std::vector<std::pair<HourCount, std::optional<HourQualityRow>>> ended_;
};

}  // namespace orvake::replay
