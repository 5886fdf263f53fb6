// orvake-simulate: a forward-scatter sky written as a recording and its truth.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Reporter.h"
#include "error/Error.h"
#include "files/ProcessDefaults.h"
#include "simulate/CommandLine.h"
#include "simulate/Simulation.h"

int main(int argc, char** argv) {
  using namespace orvake::simulate;
  namespace cli = orvake::cli;
  orvake::SetProcessDefaults();
  // Every line to standard error carries the program's prefix.
  const cli::Reporter reporter("orvake-simulate");
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    const CommandLine cl = ParseCommandLine(args);
    if (cl.help) {
      std::fputs(cli::HelpText(SimulateProgram()).c_str(), stdout);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : cli::kExitFailure;
    }
    if (cl.version) {
      std::printf("orvake-simulate %s\n", ORVAKE_VERSION);
      return 0;
    }
    const auto rows = RunSimulation(cl.options);
    std::printf("%zu events\n", rows.size());
    return 0;
  } catch (const UsageError& e) {
    reporter.Usage(e.what(), cli::ShortUsage(SimulateProgram()));
    return cli::kExitUsage;
  } catch (const orvake::Error& e) {
    reporter.Line(e.what());
    return cli::kExitFailure;
  } catch (const std::exception& e) {
    reporter.Fault(e.what());
    return cli::kExitFault;
  }
}
