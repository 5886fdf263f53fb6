#include "replay/EchoLog.h"

namespace orvake::replay {

EchoLog::EchoLog(OutputFile& file) : file_(file) {
  file_.Write(kEchoLogHeader);
}

void EchoLog::OnEchoEnded(const EchoEndedEvent& ended) {
  file_.Write(EchoRow(ended.echo));
}

}  // namespace orvake::replay
