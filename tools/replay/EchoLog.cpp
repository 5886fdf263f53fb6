#include "replay/EchoLog.h"

namespace orvake::replay {

EchoLog::EchoLog(OutputFile& file) : file_(file) {
  file_.Write(kEchoLogHeader);
}

void EchoLog::OnReading(const DetectorReading& reading, TimePoint instant) {
  if (const auto echo = tracker_.OnReading(reading, instant))
    file_.Write(EchoRow(*echo));
}

void EchoLog::Finish() {
  if (const auto echo = tracker_.Finish())
    file_.Write(EchoRow(*echo));
}

}  // namespace orvake::replay
