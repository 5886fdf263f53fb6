#pragma once

#include <cstdint>
#include <vector>

#include "classify/EchoClassifier.h"
#include "classify/HourQuality.h"
#include "echo/EchoSink.h"

namespace orvake {

// The classifier and the hour's quality together, as the logs use them: fed
// every block and every detector second in the road's order, it hands back a
// verdict per echo (in the echo tracker's order) and each hour's added
// columns when the hour ends. As a sink of the station's events it takes
// each block's spectrum and each second's reading itself.
class EchoClasses final : public EchoSink {
 public:
  explicit EchoClasses(double thresholdDb) : hour_(thresholdDb) {}

  void OnBlock(const BlockSpectrum& spectrum) { classifier_.OnBlock(spectrum); }
  void OnReading(const SecondReading& reading);
  void OnBlock(const BlockEvent& block) override {
    if (block.spectrum != nullptr) {
      OnBlock(*block.spectrum);
    }
  }
  void OnSecond(const SecondEvent& second) override {
    OnReading(SecondReading{second.reading.counted, second.reading.aboveThreshold,
                            second.reading.bandLevel, second.reading.maxIndex});
  }
  // The hour being tallied ended with `halfSeconds` of sound: every echo
  // begun in it is decided now, and its columns are handed back.
  HourQualityRow EndHour(std::int64_t halfSeconds);
  // The end of the observation: every echo is decided.
  void Finish() { classifier_.Finish(); }
  // The verdicts of echoes that ended, in order, since the last call.
  std::vector<EchoVerdict> TakeVerdicts() { return classifier_.TakeVerdicts(); }

  const EchoClassifier& Classifier() const { return classifier_; }
  // Seconds of echoes decided as carriers or aircraft since the start.
  std::int64_t InterferenceSeconds() const { return interferenceS_; }

 private:
  void Tally();

  EchoClassifier classifier_;
  HourQuality hour_;
  std::int64_t interferenceS_ = 0;
};

}  // namespace orvake
