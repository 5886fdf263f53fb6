// ORVAKE: records the receiver's audio, draws the live spectrogram, counts
// meteor echoes and saves the chart every ten minutes. Create.txt, Header.txt
// and the charts live in the current working folder.
//
//   orvake [--http ADDR:PORT]
//
// --http serves a read-only web page of the station (ADDR defaults to
// 127.0.0.1 when only :PORT is given); without it no socket is opened.

#include <QApplication>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/ErrorReport.h"
#include "app/ShutdownSignals.h"
#include "app/TForm1.h"
#include "snapshot/Clock.h"
#include "web/HttpAddress.h"
#include "web/StatusBoard.h"
#include "web/WebServer.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitStartup = 1;

// The value of --http (as "--http VALUE" or "--http=VALUE"), if given.
// Throws EHttpAddress on a missing or bad value.
std::optional<orvake::web::HttpAddress> HttpOption(const QStringList& args) {
  std::optional<orvake::web::HttpAddress> address;
  for (qsizetype i = 1; i < args.size(); ++i) {
    QString value;
    if (args[i] == QLatin1String("--http")) {
      if (i + 1 >= args.size()) {
        throw orvake::web::EHttpAddress("--http needs ADDR:PORT or :PORT, e.g. :8080");
      }
      value = args[++i];
    } else if (args[i].startsWith(QLatin1String("--http="))) {
      value = args[i].mid(7);
    } else {
      continue;
    }
    address = orvake::web::ParseHttpAddress(value.toStdString());
  }
  return address;
}

}  // namespace

int main(int argc, char** argv) {
  // QApplication also sets the C locale from the environment
  // (setlocale(LC_ALL, "")), which the clock texts and the number texts use.
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLocal8Bit(orvake::ApplicationTitle(
      QCoreApplication::applicationFilePath().toLocal8Bit().toStdString())));

  std::optional<orvake::web::HttpAddress> http;
  try {
    http = HttpOption(QCoreApplication::arguments());
  } catch (const orvake::web::EHttpAddress& e) {
    std::fprintf(stderr, "ORVAKE: %s\n", e.what());
    return kExitUsage;
  }

  orvake::web::StatusBoard board;
  orvake::SystemClock clock;
  orvake::TForm1 form(clock);

  // The web server runs on its own thread and sees the station only through
  // the board; it stops before the window and the board go.
  std::unique_ptr<orvake::web::WebServer> web;
  if (http) {
    try {
      web = std::make_unique<orvake::web::WebServer>(*http, std::filesystem::current_path(), board);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "ORVAKE: %s\n", e.what());
      return kExitStartup;
    }
    std::fprintf(stderr, "ORVAKE: web page at %s\n", web->Url().c_str());
    form.SetStatusBoard(board, "default");
  }

  // A termination signal closes the window as if the user had closed it, so
  // the device is closed and Create.txt is written.
  orvake::ShutdownSignals shutdown;
  QObject::connect(&shutdown, &orvake::ShutdownSignals::Requested, &form,
                   [&form] { form.CloseOnRequest(); });

  form.Create();
  // A signal that arrived during start-up (its error box runs the event loop)
  // may not have been seen yet.
  shutdown.Poll();
  if (!shutdown.Received()) {
    form.ShowCentred();
    QApplication::exec();
  }
  form.Destroy();
  web.reset();
  return 0;
}
