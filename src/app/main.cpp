// ORVAKE: records the receiver's audio, draws the live spectrogram, counts
// meteor echoes and saves the chart every ten minutes. Takes no arguments;
// Create.txt, Header.txt and the charts live in the current working folder.

#include <QApplication>
#include <QString>
#include <cstdio>
#include <optional>

#include "app/ErrorReport.h"
#include "app/ShutdownSignals.h"
#include "app/TForm1.h"
#include "files/SafeFile.h"
#include "files/StationLock.h"
#include "snapshot/Clock.h"

int main(int argc, char** argv) {
  // QApplication also sets the C locale from the environment
  // (setlocale(LC_ALL, "")), which the clock texts and the number texts use.
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLocal8Bit(orvake::ApplicationTitle(
      QCoreApplication::applicationFilePath().toLocal8Bit().toStdString())));

  // One program per station folder; temporary files of a killed run go.
  std::optional<orvake::StationLock> stationLock;
  try {
    stationLock.emplace("");
  } catch (const orvake::StationLockError& e) {
    std::fprintf(stderr, "orvake: %s\n", e.what());
    return 1;
  }

  orvake::SystemClock clock;
  orvake::TForm1 form(clock);

  // A termination signal closes the window as if the user had closed it, so
  // the device is closed and Create.txt is written.
  orvake::ShutdownSignals shutdown;
  QObject::connect(&shutdown, &orvake::ShutdownSignals::Requested, &form,
                   [&form] { form.CloseOnRequest(); });

  form.Create();
  if (const auto charts = orvake::StationLock::PrefixFolder(form.Road().FilePrefix);
      !charts.empty())
    orvake::RemoveStaleTemporaries(charts);
  // A signal that arrived during start-up (its error box runs the event loop)
  // may not have been seen yet.
  shutdown.Poll();
  if (!shutdown.Received()) {
    form.ShowCentred();
    QApplication::exec();
  }
  form.Destroy();
  return 0;
}
