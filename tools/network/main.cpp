// orvake-network: coincidences between stations, live from an MQTT broker
// (watch) or offline from their echo logs (match).

#include <cstdio>
#include <string>
#include <vector>

#include "cli/ToolMain.h"
#include "files/ProcessDefaults.h"
#include "network/CommandLine.h"
#include "network/Match.h"
#include "network/Printable.h"
#include "network/Watcher.h"

int main(int argc, char** argv) {
  using namespace orvake::network;
  namespace cli = orvake::cli;
  orvake::SetProcessDefaults();
  return cli::RunTool<CommandLine>(
      NetworkProgram(), ORVAKE_VERSION, argc, argv, ParseCommandLine,
      [](const CommandLine& cl, const cli::Reporter& reporter) {
        // MatchLogs hands back its table even when it found problems, so both are passed on: the
        // problems line by line through the reporter, the table whole.
        if (cl.command == CommandLine::Command::kMatch) {
          std::vector<std::string> problems;
          const std::string csv = MatchLogs(cl.match, problems);
          for (const std::string& p : problems) {
            reporter.Line(Printable(p));
          }
          std::fwrite(csv.data(), 1, csv.size(), stdout);
          // A full disk may show at the flush alone, because fwrite can leave the bytes in the
          // buffer; ferror also remembers a failure during fwrite, so a cut table does not end
          // with status 0.
          return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : cli::kExitFailure;
        }
        return RunWatcher(cl.watch, [&reporter](const std::string& line) { reporter.Line(line); });
      });
}
