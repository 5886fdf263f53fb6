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
#include "cli/CommandLine.h"
#include "cli/Reporter.h"
#include "error/Error.h"
#include "report/CommandLine.h"
#include "report/Report.h"
#include "report/ReportError.h"

using namespace orvake::report;

int main(int argc, char** argv) {
  orvake::SetProcessDefaults();
  // Every line to standard error carries the program's prefix, Qt's too.
  const orvake::cli::Reporter reporter("orvake-report");
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  CommandLine cl;
  try {
    cl = ParseCommandLine(args);
  } catch (const UsageError& e) {
    reporter.Usage(e.what(), orvake::cli::ShortUsage(ReportProgram()));
    return orvake::cli::kExitUsage;
  }
  if (cl.help) {
    std::fputs(orvake::cli::HelpText(ReportProgram()).c_str(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : orvake::cli::kExitFailure;
  }
  if (cl.version) {
    std::printf("orvake-report %s\n", ORVAKE_VERSION);
    return 0;
  }

  // The pictures are drawn in memory and never shown: the offscreen platform
  // serves whether or not there is a display. Qt gets no user arguments.
  qputenv("QT_QPA_PLATFORM", "offscreen");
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
      reporter.Line(note);
    for (const auto& problem : outcome.problems)
      reporter.Line(problem);
    return outcome.ExitStatus();
  } catch (const orvake::Error& e) {
    reporter.Line(e.what());
    return orvake::cli::kExitFailure;
  } catch (const std::exception& e) {
    reporter.Fault(e.what());
    return orvake::cli::kExitFault;
  }
}
