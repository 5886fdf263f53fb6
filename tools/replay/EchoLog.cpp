/*
 * Keeps the echoes that have ended in a queue and writes a row for the oldest one per verdict from
 * the classes, so verdicts and echoes are matched by their order alone.
 */
#include "replay/EchoLog.h"

namespace orvake::replay {

EchoLog::EchoLog(OutputFile& file, EchoClasses& classes) : file_(file), classes_(classes) {
  file_.Write(kEchoLogHeader);
}

// Queued before draining, as its verdict may be waiting already.
void EchoLog::OnEchoEnded(const EchoEndedEvent& ended) {
  unclassified_.push_back(ended.echo);
  Drain();
}

void EchoLog::Drain() {
  for (const EchoVerdict& verdict : classes_.TakeVerdicts()) {
    if (unclassified_.empty())
      break;
    const Echo echo = unclassified_.front();
    unclassified_.pop_front();
    file_.Write(EchoRow(echo, verdict));
  }
}

void EchoLog::Finish() {
  Drain();
  // Rows the classifier never reached are written without a class.
  for (const Echo& echo : unclassified_)
    file_.Write(EchoRow(echo));
  unclassified_.clear();
}

}  // namespace orvake::replay
