#pragma once

// Helpers for the tests that record through the real sound server: a
// receiver standing in for the window, an event pump and a tone player.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>

#include "audio/WaveInput.h"

namespace orvake::test {

// Counts kBlockReadyEvent events and runs `onBlock` for each, as the window's
// OnBlock would.
class BlockReceiver : public QObject {
 public:
  BlockReceiver() { clock.start(); }

  bool event(QEvent* e) override {
    if (e->type() == kBlockReadyEvent) {
      ++count;
      millisecondsAt.push_back(clock.elapsed());
      if (onBlock) {
        onBlock();
      }
      return true;
    }
    return QObject::event(e);
  }

  int count = 0;
  std::vector<qint64> millisecondsAt;
  std::function<void()> onBlock;
  QElapsedTimer clock;
};

// Runs the event loop until `done` holds or the time is up; true if done.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() >= timeoutMs) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline void Pump(int milliseconds) {
  PumpUntil([] { return false; }, milliseconds);
}

// Plays a sine tone of 128 + amplitude·sin into the test server's sink, as
// unsigned 8-bit mono at 8192 samples/s, until destroyed or played out.
class TonePlayer {
 public:
  TonePlayer(double hz, int amplitude, double seconds) {
    const auto n = static_cast<std::size_t>(seconds * 8192.0);
    QByteArray samples(static_cast<qsizetype>(n), '\0');
    for (std::size_t i = 0; i < n; ++i) {
      const double x = amplitude * std::sin(2.0 * std::numbers::pi * hz * i / 8192.0);
      samples[static_cast<qsizetype>(i)] = static_cast<char>(std::lround(128.0 + x));
    }
    const QString path = dir_.filePath("tone.raw");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
      file.write(samples);
      file.close();
    }
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start("pacat", {"-p", "--device=orvake_sink", "--raw", "--format=u8", "--rate=8192",
                             "--channels=1", path});
    started_ = process_.waitForStarted(5000);
  }
  ~TonePlayer() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  bool Started() const { return started_; }

 private:
  QTemporaryDir dir_;
  QProcess process_;
  bool started_ = false;
};

}  // namespace orvake::test
