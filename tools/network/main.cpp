// orvake-network: coincidences between stations, live from an MQTT broker
// (watch) or offline from their echo logs (match).

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Reporter.h"
#include "error/Error.h"
#include "files/ProcessDefaults.h"
#include "network/CommandLine.h"
#include "network/Match.h"
#include "network/Watcher.h"

int main(int argc, char** argv) {
  using namespace orvake::network;
  namespace cli = orvake::cli;
  orvake::SetProcessDefaults();
  // Every line to standard error carries the program's prefix.
  const cli::Reporter reporter("orvake-network");
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    const CommandLine cl = ParseCommandLine(args);
    if (cl.help) {
      std::fputs(cli::HelpText(NetworkProgram()).c_str(), stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : cli::kExitFailure;
    }
    if (cl.version) {
      std::printf("orvake-network %s\n", ORVAKE_VERSION);
      return 0;
    }
    if (cl.command == CommandLine::Command::kMatch) {
      std::vector<std::string> problems;
      const std::string csv = MatchLogs(cl.match, problems);
      for (const std::string& p : problems) {
        reporter.Line(p);
      }
      std::fwrite(csv.data(), 1, csv.size(), stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : cli::kExitFailure;
    }
    return RunWatcher(cl.watch, [&reporter](const std::string& line) { reporter.Line(line); });
  } catch (const UsageError& e) {
    reporter.Usage(e.what(), cli::ShortUsage(NetworkProgram()));
    return cli::kExitUsage;
  } catch (const orvake::Error& e) {
    reporter.Line(e.what());
    return cli::kExitFailure;
  } catch (const std::exception& e) {
    reporter.Fault(e.what());
    return cli::kExitFault;
  }
}
