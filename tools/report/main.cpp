// orvake-report: the monthly RMOB file and colorgramme, and plots of the
// hourly counts.

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <string>

#include "cli/ToolMain.h"
#include "files/ProcessDefaults.h"
#include "report/CommandLine.h"
#include "report/Report.h"
#include "report/ReportError.h"

using namespace orvake::report;

int main(int argc, char** argv) {
  orvake::SetProcessDefaults();
  return orvake::cli::RunTool<CommandLine>(
      ReportProgram(), ORVAKE_VERSION, argc, argv, ParseCommandLine,
      [&](const CommandLine& cl, const orvake::cli::Reporter& reporter) {
        // The pictures are drawn in memory and never shown: the offscreen
        // platform serves whether or not there is a display. Qt gets no user
        // arguments.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        int qtArgc = 1;
        char* qtArgv[] = {argv[0], nullptr};
        QApplication app(qtArgc, qtArgv);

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
      });
}
