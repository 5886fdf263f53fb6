// orvake-simulate: a forward-scatter sky written as a recording and its truth.

#include <cstdio>

#include "cli/ToolMain.h"
#include "files/ProcessDefaults.h"
#include "simulate/CommandLine.h"
#include "simulate/Simulation.h"

// Runs the simulator through cli::RunTool, which gets the option table, the parser and a callback;
// the callback runs the simulation, prints the number of events and returns 0, while errors leave
// it as exceptions.
int main(int argc, char** argv) {
  using namespace orvake::simulate;
  orvake::SetProcessDefaults();
  return orvake::cli::RunTool<CommandLine>(
      SimulateProgram(), ORVAKE_VERSION, argc, argv, ParseCommandLine,
      [](const CommandLine& cl, const orvake::cli::Reporter&) {
        const auto rows = RunSimulation(cl.options);
        std::printf("%zu events\n", rows.size());
        return 0;
      });
}
