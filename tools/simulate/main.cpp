// orvake-simulate: a forward-scatter sky written as a recording and its truth.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "simulate/CommandLine.h"
#include "simulate/Simulation.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void Error(const std::string& message) {
  std::fprintf(stderr, "orvake-simulate: %s\n", message.c_str());
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvake::simulate;
  const std::vector<std::string> args(argv + 1, argv + argc);
  CommandLine cl;
  try {
    cl = ParseCommandLine(args);
  } catch (const UsageError& e) {
    Error(std::string(e.what()) + "; " + UsageLine());
    return kExitUsage;
  }
  if (cl.help) {
    std::printf("%s\n       orvake-simulate --help | --version\n", UsageLine().c_str());
    return 0;
  }
  if (cl.version) {
    std::printf("orvake-simulate %s\n", ORVAKE_VERSION);
    return 0;
  }
  try {
    const auto rows = RunSimulation(cl.options);
    std::printf("%zu events\n", rows.size());
    return 0;
  } catch (const UsageError& e) {
    Error(std::string(e.what()) + "; " + UsageLine());
    return kExitUsage;
  } catch (const std::exception& e) {
    Error(e.what());
    return kExitFailure;
  }
}
