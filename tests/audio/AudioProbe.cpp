// Opens a sound input as the window does, records for the given number of
// milliseconds (default 2000), closes and reports, on standard output, one
// line per event as it happens:
//   block MS                     a block was announced, MS after start
//   peak HZ                      (with --peaks) the block's strongest
//                                frequency between 400 and 1600 Hz, on the
//                                2 Hz grid of a 4096-sample block
//   status lost|still|back|ended MS  an input status event arrived
// and at the end:
//   blocks N                     the number of blocks
//   max-gap-ms G                 the longest gap between two ticks of a 20 ms
//                                timer on this (the GUI) thread
//   close-ms C                   how long CloseWaveInput took
// Ends early when the input ends (stdin). Options: --input SPEC,
// --input-format FORMAT and --iq-shift HZ (as orvake's), --peaks, --until-stdin-closes (also
// ends, as after the time, once the probe's own standard input is closed, so
// that a test can give it a generous time and still end it when done). Used by the tests to watch a
// whole process under a chosen sound server, including its stderr lines.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <unistd.h>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include "audio/CaptureThread.h"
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
        const auto block = input->RecycleWaveBuffer();
        if (peaks) {
          std::printf("peak %d\n", PeakHz(block));
          std::fflush(stdout);
        }
      }
      return true;
    }
    if (e->type() == orvake::kInputStatusEvent) {
      const auto& status = static_cast<orvake::InputStatusEvent*>(e)->Status();
      using S = orvake::InputStatus::State;
      const char* state = status.state == S::kLost    ? "lost"
                          : status.state == S::kBack  ? "back"
                          : status.state == S::kEnded ? "ended"
                                                      : "still";
      std::printf("status %s %lld\n", state, static_cast<long long>(clock.elapsed()));
      std::fflush(stdout);
      if (status.state == S::kEnded) {
        QCoreApplication::quit();
      }
      return true;
    }
    return QObject::event(e);
  }

  // The power at each 2 Hz step of the band by Goertzel's recurrence.
  static int PeakHz(std::span<const std::uint8_t> block) {
    int best = 0;
    double bestPower = -1;
    for (int hz = 400; hz <= 1600; hz += 2) {
      const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / 8192.0);
      double s1 = 0;
      double s2 = 0;
      for (const std::uint8_t sample : block) {
        const double s0 = (sample - 128.0) + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
      }
      const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
      if (power > bestPower) {
        bestPower = power;
        best = hz;
      }
    }
    return best;
  }

  int count = 0;
  bool peaks = false;
  orvake::WaveInput* input = nullptr;
  QElapsedTimer clock;
};

}  // namespace

int main(int argc, char** argv) {
  // The sound input's status lines, one per line on standard error with the
  // station's prefix, as the station writes them.
  orvake::SetCaptureLineWriter([](const std::string& line) {
    std::fprintf(stderr, "orvake: %s\n", line.c_str());
    std::fflush(stderr);
  });
  QCoreApplication app(argc, argv);
  orvake::InputSpec spec;
  orvake::RawFormat format;
  bool peaks = false;
  bool untilStdinCloses = false;
  int milliseconds = 2000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--input") == 0 && i + 1 < argc) {
      const auto parsed = orvake::ParseInputSpec(argv[++i]);
      if (!parsed) {
        std::fprintf(stderr, "audio_probe: bad --input\n");
        return 2;
      }
      spec = *parsed;
    } else if (std::strcmp(argv[i], "--input-format") == 0 && i + 1 < argc) {
      const auto parsed = orvake::ParseRawFormat(argv[++i]);
      if (!parsed.format) {
        std::fprintf(stderr, "audio_probe: %s\n", parsed.error.c_str());
        return 2;
      }
      const auto shift = format.iqShiftHz;
      format = *parsed.format;
      format.iqShiftHz = shift;
    } else if (std::strcmp(argv[i], "--iq-shift") == 0 && i + 1 < argc) {
      format.iqShiftHz = orvake::ParseIqShift(argv[++i]);
    } else if (std::strcmp(argv[i], "--peaks") == 0) {
      peaks = true;
    } else if (std::strcmp(argv[i], "--until-stdin-closes") == 0) {
      untilStdinCloses = true;
    } else {
      milliseconds = std::atoi(argv[i]);
    }
  }
  spec.raw = format;
  Counter counter;
  counter.peaks = peaks;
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
  QSocketNotifier stdinWatch(STDIN_FILENO, QSocketNotifier::Read);
  stdinWatch.setEnabled(untilStdinCloses);
  QObject::connect(&stdinWatch, &QSocketNotifier::activated, [&] {
    char buffer[64];
    if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
      stdinWatch.setEnabled(false);
      app.quit();
    }
  });
  app.exec();
  QElapsedTimer closing;
  closing.start();
  input.CloseWaveInput();
  const qint64 closeMs = closing.elapsed();
  std::printf("blocks %d\nmax-gap-ms %lld\nclose-ms %lld\n", counter.count,
              static_cast<long long>(maxGap), static_cast<long long>(closeMs));
  return 0;
}
