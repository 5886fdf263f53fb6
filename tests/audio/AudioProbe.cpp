// Opens the default sound input as the window does, records for the given
// number of milliseconds (default 2000), closes and prints "blocks N": the
// number of blocks announced meanwhile. Used by the tests to watch a whole
// process under a chosen sound server environment.

#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include "audio/WaveInput.h"

namespace {

class Counter : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == orvake::MM_WIM_DATA) {
      ++count;
      if (input != nullptr) {
        input->RecycleWaveBuffer();
      }
      return true;
    }
    return QObject::event(e);
  }
  int count = 0;
  orvake::WaveInput* input = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int milliseconds = argc > 1 ? std::atoi(argv[1]) : 2000;
  Counter counter;
  orvake::WaveInput input(&counter);
  counter.input = &input;
  input.OpenWaveInput();
  input.StartRecording();
  QTimer::singleShot(milliseconds, &app, &QCoreApplication::quit);
  app.exec();
  input.CloseWaveInput();
  std::printf("blocks %d\n", counter.count);
  return 0;
}
