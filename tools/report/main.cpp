// orvake-report: the monthly RMOB file and colorgramme, and plots of the
// hourly counts.

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "files/ProcessDefaults.h"
#include "report/CommandLine.h"
#include "report/Report.h"
#include "report/ReportError.h"

namespace {

using namespace orvake::report;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Qt's own remarks (a missing runtime folder, font look-ups) are no concern
// of a report; only its critical messages reach standard error.
void QtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg)
    std::fprintf(stderr, "orvake-report: %s\n", message.toLocal8Bit().constData());
}

void Error(const std::string& message) {
  std::fprintf(stderr, "orvake-report: %s\n", message.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  orvake::SetProcessDefaults();
  const std::vector<std::string> args(argv + 1, argv + argc);
  CommandLine cl;
  try {
    cl = ParseCommandLine(args);
  } catch (const UsageError& e) {
    Error(e.what());
    std::fprintf(stderr, "%s\n", UsageText().c_str());
    return kExitUsage;
  }
  if (cl.help) {
    std::printf("%s\n", UsageText().c_str());
    return 0;
  }
  if (cl.version) {
    std::printf("orvake-report %s\n", ORVAKE_VERSION);
    return 0;
  }

  // The pictures are drawn in memory and never shown: the offscreen platform
  // serves whether or not there is a display. Qt gets no user arguments.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(QtMessages);
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);

  try {
    const ReportOutcome outcome = RunReport(cl);
    for (const auto& file : outcome.written)
      std::printf("wrote %s\n", file.c_str());
    for (const auto& file : outcome.uploaded)
      std::printf("uploaded %s\n", file.c_str());
    std::fflush(stdout);
    for (const auto& note : outcome.notes)
      Error(note);
    for (const auto& problem : outcome.problems)
      Error(problem);
    return outcome.ExitStatus();
  } catch (const std::exception& e) {
    Error(e.what());
    return kExitFailure;
  }
}
