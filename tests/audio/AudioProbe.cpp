// Opens a sound input as the window does, records for the given number of
// milliseconds (default 2000), closes and reports, on standard output, one
// line per event as it happens:
//   block MS                     a block was announced, MS after start
//   status lost|still|back MS    an input status event arrived
// and at the end:
//   blocks N                     the number of blocks
//   max-gap-ms G                 the longest gap between two ticks of a 20 ms
//                                timer on this (the GUI) thread
//   close-ms C                   how long CloseWaveInput took
// Options: --input SPEC (as orvake's --input). Used by the tests to watch a
// whole process under a chosen sound server, including its stderr lines.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include "audio/InputSpec.h"
#include "audio/InputStatus.h"
#include "audio/WaveInput.h"

namespace {

class Counter : public QObject {
 public:
  Counter() { clock.start(); }

  bool event(QEvent* e) override {
    if (e->type() == orvake::kBlockReadyEvent) {
      ++count;
      std::printf("block %lld\n", static_cast<long long>(clock.elapsed()));
      std::fflush(stdout);
      if (input != nullptr) {
        input->RecycleWaveBuffer();
      }
      return true;
    }
    if (e->type() == orvake::kInputStatusEvent) {
      const auto& status = static_cast<orvake::InputStatusEvent*>(e)->Status();
      const char* state = status.state == orvake::InputStatus::State::kLost   ? "lost"
                          : status.state == orvake::InputStatus::State::kBack ? "back"
                                                                              : "still";
      std::printf("status %s %lld\n", state, static_cast<long long>(clock.elapsed()));
      std::fflush(stdout);
      return true;
    }
    return QObject::event(e);
  }
  int count = 0;
  orvake::WaveInput* input = nullptr;
  QElapsedTimer clock;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  orvake::InputSpec spec;
  int milliseconds = 2000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--input") == 0 && i + 1 < argc) {
      const auto parsed = orvake::ParseInputSpec(argv[++i]);
      if (!parsed) {
        std::fprintf(stderr, "audio_probe: bad --input\n");
        return 2;
      }
      spec = *parsed;
    } else {
      milliseconds = std::atoi(argv[i]);
    }
  }
  Counter counter;
  orvake::WaveInput input(&counter, spec);
  counter.input = &input;
  input.OpenWaveInput();
  input.StartRecording();

  QElapsedTimer tick;
  tick.start();
  qint64 maxGap = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { maxGap = std::max(maxGap, tick.restart()); });
  timer.start(20);
  QTimer::singleShot(milliseconds, &app, &QCoreApplication::quit);
  app.exec();
  QElapsedTimer closing;
  closing.start();
  input.CloseWaveInput();
  const qint64 closeMs = closing.elapsed();
  std::printf("blocks %d\nmax-gap-ms %lld\nclose-ms %lld\n", counter.count,
              static_cast<long long>(maxGap), static_cast<long long>(closeMs));
  return 0;
}
