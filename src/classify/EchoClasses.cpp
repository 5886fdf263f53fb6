/*
 * Moves each decided echo from the classifier into the hour's tally and the running interference
 * total.
 */
#include "classify/EchoClasses.h"

namespace orvake {

void EchoClasses::OnReading(const SecondReading& reading) {
  hour_.AddSecond(reading.bandLevel);
  classifier_.OnReading(reading);
  Tally();
}

HourQualityRow EchoClasses::EndHour(std::int64_t halfSeconds) {
  // Decides the echoes still pending, so that Tally() books them before Take() hands back the row.
  classifier_.Settle();
  Tally();
  return hour_.Take(halfSeconds);
}

void EchoClasses::Tally() {
  for (const EchoClassifier::Decided& d : classifier_.TakeDecided()) {
    hour_.AddEcho(d.kind, d.seconds);
    if (d.kind == EchoClass::kCarrier || d.kind == EchoClass::kAircraft) {
      interferenceS_ += d.seconds;
    }
  }
}

}  // namespace orvake
