// The station: records the receiver's audio, draws the live spectrogram, counts
// meteor echoes, saves the chart every ten minutes and keeps the echo and
// hourly logs. With --headless it runs without a window.
//
// Create.txt, Header.txt, the charts and the logs live in the station folder
// DIR (default: the current folder). The exit statuses are listed in the
// option table (app/CommandLine.cpp), which --help prints.

#include <QApplication>
#include <QGuiApplication>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/CommandLine.h"
#include "app/ErrorReport.h"
#include "app/Headless.h"
#include "app/MainWindow.h"
#include "app/ShutdownSignals.h"
#include "app/StandardError.h"
#include "audio/CaptureThread.h"
#include "audio/InputList.h"
#include "care/DiskSpace.h"
#include "cli/ToolMain.h"
#include "clock/Clock.h"
#include "error/Error.h"
#include "files/ProcessDefaults.h"
#include "files/SafeFile.h"
#include "files/StationFolder.h"
#include "files/StationLock.h"
#include "web/StatusBoard.h"
#include "web/WebServer.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

bool HasDisplay() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      return true;
    }
  }
  return false;
}

void SetTitle() {
  QCoreApplication::setApplicationName(QString::fromLocal8Bit(orvake::ApplicationTitle(
      QCoreApplication::applicationFilePath().toLocal8Bit().toStdString())));
}

int RunWindow(const orvake::InputSpec& input, const orvake::StationFolder& folder,
              orvake::web::StatusBoard* board, const orvake::CareOptions& care) {
  orvake::SystemClock clock;
  orvake::MainWindow window(clock, input, folder);
  window.LookAfter(care);
  if (board != nullptr) {
    window.SetStatusBoard(*board);
  }

  // A termination signal closes the window as if the user had closed it, so
  // the device is closed and Create.txt is written; errors from then on go
  // to standard error, as nobody may be there to answer a box.
  orvake::ShutdownSignals shutdown;
  QObject::connect(&shutdown, &orvake::ShutdownSignals::Requested, &window,
                   [&window] { window.CloseOnRequest(); });

  window.Open();
  // A signal that arrived during start-up (its error box runs the event loop)
  // may not have been seen yet.
  shutdown.Poll();
  if (!shutdown.Received()) {
    window.ShowCentred();
    QApplication::exec();
  }
  return window.ShutDown() ? 0 : kExitFailed;
}

// Runs `station` with the web page when --http asks for one: the server
// runs on its own thread, sees the station only through the board, and stops
// before the board goes. A server that cannot listen ends the start-up.
template <typename RunStation>
int RunWithWebPage(const orvake::StationOptions& options, const orvake::StationFolder& folder,
                   RunStation station) {
  if (!options.http) {
    return station(nullptr);
  }
  orvake::web::StatusBoard board;
  std::unique_ptr<orvake::web::WebServer> server;
  try {
    server = std::make_unique<orvake::web::WebServer>(*options.http, folder.Absolute(), board);
  } catch (const std::exception& e) {
    orvake::ReportToStandardError(e.what());
    return kExitFailed;
  }
  orvake::ReportToStandardError("web page at " + server->Url());
  const int status = station(&board);
  server.reset();
  return status;
}

}  // namespace

// The station from its command line read to its end; cli::RunTool reports
// what escapes.
static int RunStation(const orvake::StationOptions& options, int argc, char** argv) {
  if (options.listInputs) {
    std::fputs(orvake::FormatInputList(orvake::ListInputs()).c_str(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : kExitFailed;
  }
  // The folder is never made the current one; every file name is taken
  // inside it.
  const orvake::StationFolder folder(options.dir);
  if (const std::string problem = folder.Problem(); !problem.empty()) {
    orvake::ReportToStandardError(problem);
    return kExitUsage;
  }
  if (options.minFreeBytes) {
    const std::string problem =
        orvake::MinFreeProblem(*options.minFreeBytes, orvake::ReadDiskSpace(folder.Dir()));
    if (!problem.empty()) {
      orvake::cli::Reporter::Current()->Usage(problem,
                                              orvake::cli::ShortUsage(orvake::StationProgram()));
      return kExitUsage;
    }
  }
  orvake::CareOptions care;
  care.keepChartsDays = options.keepChartsDays;
  care.minFreeBytes = options.minFreeBytes;

  // One program per station folder; temporary files of a killed run go.
  std::optional<orvake::StationLock> stationLock;
  try {
    stationLock.emplace(folder);
  } catch (const orvake::StationLockError& e) {
    orvake::ReportToStandardError(e.what());
    return kExitFailed;
  }

  if (options.headless) {
    // No display is needed: the chart's text is drawn on the offscreen
    // platform, whatever the environment asks for.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication also sets the C locale from the environment
    // (setlocale(LC_ALL, "")), which the clock texts and the number texts use.
    QGuiApplication app(argc, argv);
    SetTitle();
    orvake::SystemClock clock;
    return RunWithWebPage(options, folder, [&](orvake::web::StatusBoard* board) {
      return orvake::RunHeadless(clock, options.input, board, folder, care);
    });
  }

  if (!HasDisplay()) {
    orvake::ReportToStandardError("no display to show the window; run with --headless");
    return kExitFailed;
  }
  // QApplication also sets the C locale from the environment.
  QApplication app(argc, argv);
  SetTitle();
  return RunWithWebPage(options, folder, [&](orvake::web::StatusBoard* board) {
    return RunWindow(options.input, folder, board, care);
  });
}

int main(int argc, char** argv) {
  orvake::SetProcessDefaults();
  // The sound input's status lines, one per line on standard error.
  orvake::SetCaptureLineWriter(
      [](const std::string& line) { orvake::ReportToStandardError(line); });
  return orvake::cli::RunTool<orvake::StationOptions>(
      orvake::StationProgram(), orvake::StationVersion(), argc, argv,
      [](std::span<const std::string> words) {
        const std::vector<std::string_view> args(words.begin(), words.end());
        orvake::CommandLineResult cl = orvake::ParseStationCommandLine(args);
        if (!cl.options) {
          throw orvake::cli::UsageError(cl.error);
        }
        return *cl.options;
      },
      [&](const orvake::StationOptions& options, const orvake::cli::Reporter&) {
        return RunStation(options, argc, argv);
      });
}
